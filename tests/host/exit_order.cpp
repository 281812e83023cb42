// Module handles held in static objects are released while the process
// ends, after the main thread's thread-local storage is gone. The at-exit
// callbacks they run (medtaglookup frees its dictionary; hostprobe, locked,
// frees its persistent block at the very end) still run inside a host
// frame; the sanitizers see every use of the frame stack and every leak.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "host_harness.h"

namespace {

struct Holder {
    std::shared_ptr<host::Module> module;
};
Holder gDictionaryLookup, gLockedProbe;

bool check(bool ok, const char* what) {
    if (!ok) std::fprintf(stderr, "exit_order: %s\n", what);
    return ok;
}

}  // namespace

int main() {
    const std::string path = "/tmp/exit_order_" + std::to_string(getpid()) + ".txt";
    std::ofstream(path) << "(0010,0010)\tPN\tPatientName\t1\n";
    bool ok = true;
    try {
        gDictionaryLookup.module = host::Module::load("medtaglookup", CALVORA_MODULE_DIR);
        host::Array group = host::parseLiteral("'0010'"), file = host::parseLiteral("'" + path + "'");
        host::CallResult r = gDictionaryLookup.module->call(1, {group.get(), group.get(), file.get()});
        ok = check(r.ok && vxIsStruct(r.outputs[0].get()), "medtaglookup did not find the entry") && ok;

        gLockedProbe.module = host::Module::load("hostprobe", CALVORA_TEST_MODULE_DIR);
        host::Array lock = host::parseLiteral("'lock'"), persist = host::parseLiteral("'persist'");
        ok = check(gLockedProbe.module->call(1, {lock.get()}).ok, "hostprobe did not lock") && ok;
        ok = check(gLockedProbe.module->call(1, {persist.get()}).ok, "hostprobe kept nothing") && ok;
    } catch (const std::exception& e) {
        ok = check(false, e.what());
    }
    std::remove(path.c_str());
    return ok ? 0 : 1;
}
