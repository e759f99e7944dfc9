// Names parameterised test cases after their table row's `name` text.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace fstest {

struct CaseName {
    template <typename Param>
    std::string operator()(const testing::TestParamInfo<Param>& param) const {
        std::string name = param.param.name;
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    }
};

}  // namespace fstest
