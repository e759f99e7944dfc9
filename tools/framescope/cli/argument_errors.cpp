/*
 * Rewords a parse exception as one message. ArgumentErrorText chooses the wording by the
 * exception's type, then its helpers look at what the parser still holds after the failed parse:
 * option counts, leftover words and chosen subcommands. So it must get the same parser that threw.
 * Mismatch and Unconverted also search the exception's text for an option's name, and a general
 * sentence stands in when nothing matches. WithHelpHint then wraps the finished message.
 */
#include "cli/argument_errors.h"

#include <cctype>
#include <vector>

namespace fstool {

namespace {

using Options = std::vector<const CLI::Option*>;

// CLI11 gives an option without a group an empty name, which the filter tests. The helpers below
// can therefore count on a name to print and compare.
Options VisibleOptions(const CLI::App& parser) {
    // Hidden options (no group) are refused by the commands themselves.
    return parser.get_options(
        [](const CLI::Option* option) { return !option->get_name().empty(); });
}

bool IsFlag(const CLI::Option* option) { return option->get_items_expected_max() == 0; }

std::string Joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

// The option that a parser message is about: its name opens the message.
const CLI::Option* NamedIn(const Options& options, const std::string& message) {
    // The colon is part of the comparison, so "--out" does not match a message that opens with
    // "--output:". Null when no name fits, which callers must check.
    const CLI::Option* best = nullptr;
    for (const CLI::Option* option : options) {
        const std::string name = option->get_name();
        if (message.compare(0, name.size() + 1, name + ":") == 0 &&
            (best == nullptr || name.size() > best->get_name().size())) {
            best = option;
        }
    }
    return best;
}

std::string Unexpected(const std::vector<std::string>& extras) {
    if (extras.empty()) return "an argument was not expected";
    return std::string(extras.size() > 1 ? "the following arguments were not expected: "
                                         : "the following argument was not expected: ") +
           Joined(extras);
}

std::string CommandNames(const CLI::App& parser) {
    std::string names;
    for (const CLI::App* command : parser.get_subcommands({})) {
        names += (names.empty() ? "" : ", ") + command->get_name();
    }
    return names;
}

std::string Missing(const CLI::App& parser, const Options& options) {
    // With an empty filter get_subcommands lists the declared commands, without an argument only
    // those parsed. Both tests together mean that a command was due and none was chosen.
    if (!parser.get_subcommands({}).empty() && parser.get_subcommands().empty()) {
        // A leftover word says more than the missing command, so it is reported first.
        const std::vector<std::string> extras = parser.remaining();
        if (!extras.empty()) return Unexpected(extras);
        return "a command is needed (" + CommandNames(parser) + ")";
    }
    for (const CLI::Option* option : options) {
        if (option->get_required() && option->count() == 0) {
            return option->get_name() + " is required";
        }
    }
    return "a required argument is missing";
}

std::string Excluded(const Options& options) {
    for (const CLI::Option* option : options) {
        if (option->count() == 0) continue;
        // Only options that were given get this far, so the pair named is one really present on
        // the command line.
        for (const CLI::Option* other : option->get_excludes()) {
            if (other->count() > 0) {
                return option->get_name() + " and " + other->get_name() +
                       " cannot both be given: give one of them";
            }
        }
    }
    return "options were given together that exclude each other";
}

std::string Mismatch(const Options& options, const std::string& message) {
    // Repetition is looked for first, from the counts: a value option seen twice gives "NAME is
    // given 2 times: give it once". Only then is the message searched for an option lacking its
    // value.
    for (const CLI::Option* option : options) {
        if (!IsFlag(option) && option->count() > 1) {
            return option->get_name() + " is given " + std::to_string(option->count()) +
                   " times: give it once";
        }
    }
    if (const CLI::Option* option = NamedIn(options, message)) {
        return option->get_name() + " needs a value: " + option->get_description();
    }
    return "an option lacks its value";
}

// A value that could not be converted: the only ones are flags given one.
std::string Unconverted(const Options& options, const std::string& message) {
    // Drops what stands before the first ": ", so that the option's name is expected at the start
    // of the rest. A message without one is searched whole.
    const std::size_t colon = message.find(": ");
    const std::string rest = colon == std::string::npos ? message : message.substr(colon + 2);
    for (const CLI::Option* option : options) {
        const std::string name = option->get_name();
        if (rest.compare(0, name.size() + 1, name + " ") == 0) {
            if (IsFlag(option)) return name + " takes no value";
            return name + ": the value is not one it takes";
        }
    }
    return "a value is not one its option takes";
}

// "The value ..." after a colon reads "the value ...".
std::string Lowercased(std::string text) {
    // The second letter must be lower case, so "The" becomes "the" but a word such as "JSON" or an
    // option's name stays as it is. The casts keep negative char values out of the cctype
    // functions.
    if (text.size() > 1 && std::isupper(static_cast<unsigned char>(text[0])) &&
        std::islower(static_cast<unsigned char>(text[1]))) {
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    }
    return text;
}

}  // namespace

std::string ArgumentErrorText(const CLI::App& parser, const CLI::ParseError& error) {
    const Options options = VisibleOptions(parser);
    const std::string message = error.what();
    // The leftover words come from the parser, not from the exception's text.
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
        return Unexpected(parser.remaining());
    }
    if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) return Missing(parser, options);
    if (dynamic_cast<const CLI::ExcludesError*>(&error) != nullptr) return Excluded(options);
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
        return Mismatch(options, message);
    }
    if (dynamic_cast<const CLI::ConversionError*>(&error) != nullptr) {
        return Unconverted(options, message);
    }
    // "NAME: why", the why being the tool's own validator's (OneOf, the
    // frame rate's).
    if (dynamic_cast<const CLI::ValidationError*>(&error) != nullptr) return message;
    return Lowercased(message);
}

std::string WithHelpHint(const std::string& command, const std::string& message) {
    if (command.empty()) return message + " (framescope --help for more)";
    return command + ": " + message + " (framescope " + command + " --help for more)";
}

}  // namespace fstool
