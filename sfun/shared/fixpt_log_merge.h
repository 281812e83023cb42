// The log merge of the filter blocks' fixed-point objects: before an object
// deletes its value objects, the minimum/maximum logs of values that share a
// name are gathered into the first value met under that name, so the record
// the host publishes for that value covers them all.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "fixpt.h"

using FixptLogMap = std::map<std::string, fxpBlockProperties*>;

// Walks v (null: nothing): first its product temporaries (internal values 0
// to 3 merged, 4 walked only), then, when merge is set, v itself: the first
// value of a name enters the map; a later one adds its counters to the first
// one's and, when the first one logs minima and maxima (its flag word), widens
// the first one's extremes. The later value keeps its own record.
inline void mergeMinMaxLogs(KRNDSPFixpt::Fixpt* v, FixptLogMap& map, bool merge)
{
    if (!v) return;
    for (int k = 0; k < KRNDSPFixpt::Fixpt::kInternalValues; ++k)
        mergeMinMaxLogs(v->getInternalValue(k), map, k < KRNDSPFixpt::Fixpt::kInternalValues - 1);
    if (!merge) return;
    auto found = map.emplace(v->getRoleName(), v->getBlockProperties());
    if (found.second) return;
    fxpLogStruct& first = found.first->second->getLogStruct();
    const fxpLogStruct& later = v->getBlockProperties()->getLogStruct();
    for (int i = 0; i < 3; ++i) {
        // The host's counters stop at the largest count rather than wrap.
        const uint64_t sum = uint64_t(first.counts[i]) + later.counts[i];
        first.counts[i] = sum > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(sum);
    }
    if (first.flag) {
        if (first.min > later.min) first.min = later.min;
        if (later.max > first.max) first.max = later.max;
    }
}
