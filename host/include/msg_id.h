// Message-identifier objects: an identifier and its arguments, raised as an
// error (vxErrMsgId, never returns) or a warning (vxWarningMsgId).
//
// Each message of the catalog is a class named after its identifier:
// images::chanmix::tooFewInputs stands for "images:chanmix:tooFewInputs".
// HOST_MESSAGE declares one inside the namespaces that name it.
#pragma once

#include <boost/variant.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "xtn_api.h"

namespace resource_core {

typedef boost::variant<int64_t, std::string, std::u16string> MsgArg;

class HOST_API BaseMsgID {
public:
    BaseMsgID(const char* identifier, std::vector<MsgArg> args);
    virtual ~BaseMsgID();
    const std::string& identifier() const { return identifier_; }
    const std::string& catalogKey() const { return catalogKey_; }
    const std::vector<MsgArg>& args() const { return args_; }
    // The arguments written out for the message text: "(a, b)" or "".
    std::string argumentText() const;

private:
    std::vector<MsgArg> args_;
    std::string identifier_;
    std::string catalogKey_;
};

}  // namespace resource_core

extern "C++" {
[[noreturn]] HOST_API void vxErrMsgId(const resource_core::BaseMsgID& msg);
HOST_API void vxWarningMsgId(const resource_core::BaseMsgID& msg);
}

// A message class without arguments.
#define HOST_MESSAGE(name, identifier)                                          \
    struct name : ::resource_core::BaseMsgID {                                 \
        name() : ::resource_core::BaseMsgID(identifier, {}) {}                 \
    }

// A message class with one argument of the given type (int64_t or std::string).
#define HOST_MESSAGE1(name, identifier, T)                                      \
    struct name : ::resource_core::BaseMsgID {                                 \
        explicit name(T a0)                                                    \
            : ::resource_core::BaseMsgID(identifier, {::resource_core::MsgArg(a0)}) {} \
    }
