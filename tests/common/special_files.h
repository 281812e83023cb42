// Special files where a reader expects a regular file: a directory and a
// FIFO without a writer (opening it for reading would block) made in a
// fresh temporary folder, and the devices /dev/zero and /dev/urandom where
// they exist. While the object lives an alarm ends the process should a
// reader block, so that a blocking reader fails its test instead of
// hanging it.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace calvora_test {

class SpecialFiles {
public:
    explicit SpecialFiles(unsigned alarmSeconds = 60) {
        char tmpl[] = "/tmp/calvora_special_XXXXXX";
        if (mkdtemp(tmpl)) dir_ = tmpl;
        if (!dir_.empty()) {
            const std::string sub = dir_ + "/a directory", fifo = dir_ + "/a fifo";
            if (mkdir(sub.c_str(), 0700) == 0) files_.emplace_back("directory", sub);
            if (mkfifo(fifo.c_str(), 0600) == 0) files_.emplace_back("FIFO", fifo);
        }
        for (const char* dev : {"/dev/zero", "/dev/urandom"})
            if (access(dev, R_OK) == 0) files_.emplace_back(dev, dev);
        alarm(alarmSeconds);
    }
    ~SpecialFiles() {
        alarm(0);
        if (dir_.empty()) return;
        rmdir((dir_ + "/a directory").c_str());
        unlink((dir_ + "/a fifo").c_str());
        rmdir(dir_.c_str());
    }
    SpecialFiles(const SpecialFiles&) = delete;
    SpecialFiles& operator=(const SpecialFiles&) = delete;

    // (what, path) of each special file made or found.
    const std::vector<std::pair<std::string, std::string>>& files() const { return files_; }
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
    std::vector<std::pair<std::string, std::string>> files_;
};

}  // namespace calvora_test
