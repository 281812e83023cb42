// Test controls of the embedded run time and the coder library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ebk_rt.h"

namespace host {
namespace testing {

// One instrdeposit call as the run time received it. A *Null flag is true
// when that array pointer was null.
struct DepositCall {
    std::string xtnFileName, timeStamp, buildDir;
    int32_t numFunctions = 0;
    struct Function {
        std::string name;
        int32_t FunctionID;
        int32_t numLoggedLocations;
    };
    std::vector<Function> functions;
    std::vector<ebkrtLocationLoggingDataType> data;
    std::vector<ebkrtLocationLoggingLocationType> locations;
    std::vector<uint8_t> report;
    std::vector<int32_t> fieldCounts;
    std::vector<std::string> fieldNames;
    bool functionsNull = false, dataNull = false, locationsNull = false, reportNull = false,
         fieldCountsNull = false, fieldNamesNull = false;
};

// Every deposit since the last reset, oldest first.
HOST_API std::vector<DepositCall> depositJournal();
// Empties the log store and the journal.
HOST_API void resetLogStore();
// Calls of GCP::EbkCoderPackage::registerUDClasses since the process began.
HOST_API int registerUDClassesCount();

}  // namespace testing
}  // namespace host
