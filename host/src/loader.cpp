// The loader: module files, the protected call frame and unloading.
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <unordered_set>

#include "internal.h"
#include "ut_lib.h"
#include "xtn_api.h"

#ifndef CALVORA_DEFAULT_MODULE_DIR
#define CALVORA_DEFAULT_MODULE_DIR "."
#endif

namespace host {

using detail::Frame;
using detail::ModuleRecord;

typedef void (*XtnEntry)(int, vxArray*[], int, const vxArray*[]);

struct Module::State {
    std::shared_ptr<ModuleRecord> record;
    XtnEntry entry = nullptr;
    bool unloaded = false;
};

namespace {

std::mutex gModulesMutex;

// Records of modules that are loaded, by path. A record stays here while its
// module is loaded, also when every Module handle to it is gone (a locked
// module), so that its at-exit callback can run when the process ends.
std::map<std::string, std::weak_ptr<ModuleRecord>>& byPath() {
    static auto* m = new std::map<std::string, std::weak_ptr<ModuleRecord>>();
    return *m;
}

// Locked modules, whose at-exit callbacks run when the process ends. Never
// destroyed: a module handle in a static object of the program may still
// add to it while the process's static objects are being destroyed.
std::vector<std::shared_ptr<ModuleRecord>>& pendingLocked() {
    static auto* v = new std::vector<std::shared_ptr<ModuleRecord>>();
    return *v;
}

void runAtExit(ModuleRecord& r);

// Built when the host library is loaded, so destroyed after the static
// objects of the program that links it (and after their module handles
// have been released): then the callbacks of the locked modules run.
struct LockedModulesAtExit {
    ~LockedModulesAtExit() {
        std::lock_guard<std::mutex> g(gModulesMutex);
        for (auto& r : pendingLocked()) runAtExit(*r);
    }
} gLockedModulesAtExit;

void runAtExit(ModuleRecord& r) {
    if (!r.atExit) return;
    auto fn = r.atExit;
    r.atExit = nullptr;
    Frame frame;
    frame.module = &r;
    detail::pushFrame(&frame);
    try {
        fn();
    } catch (const HostError& e) {
        std::fprintf(stderr, "host: at-exit callback of %s raised %s: %s\n", r.name.c_str(), e.id(), e.text());
    }
    detail::popFrame();
    detail::releaseFrameContents(frame);
}

}  // namespace

std::string Module::defaultDir() {
    const char* env = std::getenv("CALVORA_MODULES");
    return env && *env ? env : CALVORA_DEFAULT_MODULE_DIR;
}

Module::Module(State* s) : s_(s) {}

Module::~Module() {
    unload();
    delete s_;
}

std::shared_ptr<Module> Module::load(const std::string& name, const std::string& dir) {
    if (name.empty() || name.find('/') != std::string::npos)
        throw LoadError("module name '" + name + "' is not a deliverable name");
    std::string path = (dir.empty() ? defaultDir() : dir) + "/" + name + ".so";
    std::lock_guard<std::mutex> g(gModulesMutex);
    std::shared_ptr<ModuleRecord> rec = byPath()[path].lock();
    if (!rec) {
        void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!h) {
            const char* why = dlerror();
            throw LoadError("cannot load module '" + name + "': " + (why ? why : path));
        }
        rec = std::make_shared<ModuleRecord>();
        rec->name = name;
        rec->path = path;
        rec->handle = h;
        byPath()[path] = rec;
    }
    void* sym = utFindFunctionInLibrary(rec->handle, "xtnFunction");
    if (!sym) throw LoadError("module '" + name + "' has no xtnFunction entry point");
    auto* s = new State();
    s->record = rec;
    s->entry = reinterpret_cast<XtnEntry>(sym);
    return std::shared_ptr<Module>(new Module(s));
}

const std::string& Module::name() const { return s_->record->name; }
bool Module::locked() const { return s_->record->locked; }

void* Module::symbol(const char* sym) const {
    return s_->unloaded ? nullptr : utFindFunctionInLibrary(s_->record->handle, sym);
}

bool Module::unload() {
    if (s_->unloaded) return true;
    std::shared_ptr<ModuleRecord> rec = s_->record;
    std::lock_guard<std::mutex> g(gModulesMutex);
    if (rec->locked) {
        auto& locked = pendingLocked();
        if (std::find(locked.begin(), locked.end(), rec) == locked.end()) locked.push_back(rec);
        return false;
    }
    s_->unloaded = true;
    // Other handles to the same module keep it loaded.
    if (rec.use_count() > 2) return true;
    runAtExit(*rec);
    dlclose(rec->handle);
    rec->handle = nullptr;
    byPath().erase(rec->path);
    return true;
}

CallResult Module::call(int nlhs, const std::vector<const vxArray*>& inputs, const CallOptions& options) {
    CallResult result;
    if (s_->unloaded) {
        result.errorId = "Calvora:host:unloaded";
        result.errorText = "The module was unloaded.";
        return result;
    }
    ModuleRecord& rec = *s_->record;
    std::lock_guard<std::mutex> serial(rec.callMutex);

    const size_t wanted = static_cast<size_t>(std::max(nlhs, 1));
    const size_t capacity = options.strictSlots ? wanted : std::max<size_t>(wanted, 16);
    // A block of its own in strict mode, so a write past the slots is caught.
    vxArray** slots = new vxArray*[capacity]();

    Frame frame;
    frame.module = &rec;
    for (const vxArray* a : inputs) frame.inputs.insert(a);
    std::vector<const vxArray*> in(inputs);
    detail::pushFrame(&frame);
    try {
        s_->entry(nlhs, slots, static_cast<int>(in.size()), in.empty() ? nullptr : in.data());
        for (size_t k = 0; k < static_cast<size_t>(nlhs); ++k)
            if (!slots[k])
                detail::raise("Calvora:unassignedOutputs",
                              "One or more output arguments not assigned during call to \"" + rec.name + "\".");
        result.ok = true;
    } catch (const HostError& e) {
        result.errorId = e.id();
        result.errorText = e.text();
    } catch (const std::exception& e) {
        result.errorId = "Calvora:host:unhandledException";
        result.errorText = e.what();
    } catch (...) {
        result.errorId = "Calvora:host:unhandledException";
        result.errorText = "The module threw an unknown exception.";
    }
    detail::popFrame();

    if (result.ok) {
        std::unordered_set<vxArray*> handed;
        for (size_t k = 0; k < wanted; ++k) {
            vxArray* a = slots[k];
            if (!a) {
                result.outputs.emplace_back(nullptr);
                continue;
            }
            if (frame.arrays.count(a) && !handed.count(a)) {
                frame.arrays.erase(a);
                handed.insert(a);
                result.outputs.emplace_back(a);
            } else {
                // An input, a contained array or a repeated slot: hand back a copy.
                result.outputs.emplace_back(vxDuplicateArray(a));
            }
        }
    }
    detail::releaseFrameContents(frame);
    delete[] slots;
    result.warnings = std::move(frame.warnings);
    result.printed = std::move(frame.printed);
    detail::setLastCallXerbla(std::move(frame.xerbla));
    return result;
}

}  // namespace host
