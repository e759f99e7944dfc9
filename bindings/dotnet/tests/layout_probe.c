/* Prints the size of every record of framescope.h and the offset of each of
 * its fields, one "record size" or "record.field offset" line each, as the
 * compiler lays them out for the target it builds for (-m32 or -m64). */
#include <stdio.h>

#include "framescope.h"

#define SIZE(record) printf(#record " %zu\n", sizeof(record))
#define FIELD(record, field) printf(#record "." #field " %zu\n", offsetof(record, field))

int main(void) {
    SIZE(tStreamInfo);
    FIELD(tStreamInfo, uiWord2);
    FIELD(tStreamInfo, uiWord4);
    FIELD(tStreamInfo, uiAbsTime);
    FIELD(tStreamInfo, uiFrameType);
    FIELD(tStreamInfo, uiFlag);
    FIELD(tStreamInfo, uiWord0);
    FIELD(tStreamInfo, uiReserved);
    SIZE(tTime);
    FIELD(tTime, usYear);
    FIELD(tTime, usMonth);
    FIELD(tTime, usDay);
    FIELD(tTime, usHour);
    FIELD(tTime, usMinute);
    FIELD(tTime, usSecond);
    FIELD(tTime, uiTime);
    SIZE(tItem0001);
    FIELD(tItem0001, iSize);
    FIELD(tItem0001, ucData);
    FIELD(tItem0001, iLen);
    SIZE(tLpr);
    FIELD(tLpr, iNumOutputs);
    FIELD(tLpr, iSize);
    FIELD(tLpr, ucOutput);
    SIZE(tUserDataAll);
    FIELD(tUserDataAll, stTime);
    FIELD(tUserDataAll, stItem0001);
    FIELD(tUserDataAll, ucItemFEDA);
    FIELD(tUserDataAll, ucItemFED9);
    FIELD(tUserDataAll, stLpr);
    SIZE(tInfo);
    FIELD(tInfo, iSize);
    FIELD(tInfo, uiFrameId);
    FIELD(tInfo, uiFrameType);
    FIELD(tInfo, uiAbsTime);
    SIZE(InParam);
    FIELD(InParam, iSize);
    FIELD(InParam, iType);
    FIELD(InParam, pucFrameBuf);
    FIELD(InParam, iFrameLen);
    FIELD(InParam, iVideoType);
    FIELD(InParam, iId);
    FIELD(InParam, pfnNotify);
    FIELD(InParam, pUser);
    return 0;
}
