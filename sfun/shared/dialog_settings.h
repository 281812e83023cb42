// Dialog settings of the filter blocks: how a mode, a word length and a
// fraction length are read from a dialog parameter, the host codes of the
// rounding and overflow popups, and the check of one fixed-point data-type
// setting (mode, word length, fraction length) that the biquad, decimation
// and interpolation blocks share.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "block_framework.h"
#include "block_services.h"
#include "catalog/block_messages.h"

// The first real element of dialog parameter i as a double; 0 for an empty
// or missing parameter.
inline double dialogValue(sysobj::SysObjAdaptorSFun* S, int i)
{
    const vxArray* a = sysobj::ssGetSFcnParam(S, i);
    return a ? vxGetScalar(a) : 0.0;
}

// A popup or mode: the first element truncated toward zero to a 32-bit
// integer. NaN gives 0 and values beyond the range the nearest bound, so a
// bad value never reads as a valid mode by accident of conversion.
inline int32_t dialogSetting(sysobj::SysObjAdaptorSFun* S, int i)
{
    const double v = dialogValue(S, i);
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// A word length: truncated toward zero to an unsigned 32-bit integer
// (negative values and NaN give 0). The checks bound every word length the
// data-type rules use to 2..128 before it matters.
inline uint32_t dialogWordLength(sysobj::SysObjAdaptorSFun* S, int i)
{
    const double v = dialogValue(S, i);
    if (!(v > 0.0)) return 0;
    if (v >= 4294967295.0) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(v);
}

// A fraction length: truncated toward zero to a signed 32-bit integer.
inline int32_t dialogFracLength(sysobj::SysObjAdaptorSFun* S, int i) { return dialogSetting(S, i); }

// The host rounding code of rounding popup value v (1 to 7): 2, 6, 3, 1, 5,
// 4, 0 in popup order. Values outside the popup give code 0 (toward zero);
// the checks refuse them before any fixed-point value is built.
inline int roundingCodeOfPopup(int32_t v)
{
    static const int kCodes[7] = {2, 6, 3, 1, 5, 4, 0};
    return v >= 1 && v <= 7 ? kCodes[v - 1] : 0;
}

// The host overflow code of overflow popup value v: v - 1 (0 wraps,
// 1 saturates).
inline int overflowCodeOfPopup(int32_t v) { return v - 1; }

// Fills a message argument with the text of one data role.
typedef void (*RoleArgFn)(resource_core::MsgArg&);

// The check of one fixed-point setting: the mode (read as a double) governs
// its word and fraction length. With 0 <= mode <= 1 the word length must pass
// the word-length checker, and with mode exactly 0 the fraction length must
// also pass the fraction-length checker. A failure is reported with the
// role's argument (sgnFixptWdLenWrong1, fixptFracLenNotInt1); false then.
inline bool checkFixptSetting(sysobj::SysObjAdaptorSFun* S, KRNSimCommon::dspParamCheckerID& wordLengthChecker,
                              KRNSimCommon::dspParamCheckerID& fracLengthChecker, int modeIndex, int wordLengthIndex,
                              int fracLengthIndex, RoleArgFn role)
{
    namespace fragment = dspshared::systemmessagefragment;
    const double mode = dialogValue(S, modeIndex);
    if (!(mode >= 0.0 && mode <= 1.0)) return true;
    resource_core::MsgArg arg;
    if (!wordLengthChecker.check(S, wordLengthIndex, fragment::mapBlkWordLength(), KRNSimCommon::PARAM_ANSWER_ONLY,
                                 KRNSimCommon::PARAM_CHECK_CONDITION_0)) {
        role(arg);
        KRNSimCommon::dspError(S, dspshared::system::sgnFixptWdLenWrong1(arg));
        return false;
    }
    if (mode == 0.0 && !fracLengthChecker.check(S, fracLengthIndex, fragment::mapBlkFractionLength(),
                                                KRNSimCommon::PARAM_ANSWER_ONLY,
                                                KRNSimCommon::PARAM_CHECK_CONDITION_0)) {
        role(arg);
        KRNSimCommon::dspError(S, dspshared::system::fixptFracLenNotInt1(arg));
        return false;
    }
    return true;
}
