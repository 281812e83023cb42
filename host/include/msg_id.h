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

namespace host {

// One message of the host's catalogs (host/include/catalog/): its
// identifier, the number of arguments its class takes, and its text, in which
// {1}, {2}, ... stand for the arguments in order.
struct CatalogMessage {
    std::string identifier;
    size_t arguments;
    std::string text;
};

// Every message of the catalogs, the parameter-name fragments included.
HOST_API const std::vector<CatalogMessage>& messageCatalog();
// The text a message is raised or reported with: its catalog text with the
// arguments written in; for an identifier the catalogs do not hold,
// "Message <identifier>" followed by the arguments.
HOST_API std::string messageText(const resource_core::BaseMsgID& msg);
// One message argument as text (numbers in decimal, texts as UTF-8).
HOST_API std::string messageArgumentText(const resource_core::MsgArg& arg);
// "1 input", "2 inputs": a count with its noun in the number it needs.
HOST_API std::string countOf(long long n, const char* noun);

}  // namespace host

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
