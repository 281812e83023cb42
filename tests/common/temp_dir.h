// A fresh temporary folder for a test's files, removed with what it holds
// when the object goes.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace calvora_test {

class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/calvora_test_XXXXXX";
        if (mkdtemp(tmpl)) dir_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& dir() const { return dir_; }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

}  // namespace calvora_test
