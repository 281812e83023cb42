// The audio job as a user runs it, whole process against whole process:
// blockrun filters audio read from a .npy file through cascadeblock (a
// 12th-order lowpass as six direct-form II transposed sections, frames of
// 1024 rows, states carried) and writes its output as .npy with --out; the
// peer, bench/audio_job.py, does the same filtering in scipy (sosfilt frame
// by frame with its state carried), reading and writing the same files.
//
// Each case first writes the signal (audio_job.py generate), runs both sides
// once and compares their outputs (audio_job.py compare); then every
// iteration runs blockrun and then the peer, so the two take turns under
// the same load. The time is blockrun's; the counters are the best wall
// time of each side in seconds (start-up, reading, filtering and writing
// included) and their ratio, blockrun / scipy.
// Cases: 10 seconds of 44.1 kHz audio in one, two and eight channels, and
// 1 second in one and two.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

const char kPython[] = "/usr/bin/python3";
const std::string kScript = std::string(CALVORA_BENCH_SOURCE_DIR) + "/audio_job.py";

// Runs argv with its standard output discarded; true when it exits with 0.
bool run(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int err = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return err == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double seconds(const std::vector<std::string>& argv, bool& ok) {
    const auto t0 = std::chrono::steady_clock::now();
    ok = run(argv) && ok;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void audioJob(benchmark::State& state) {
    const std::string secs = std::to_string(state.range(0)), channels = std::to_string(state.range(1));
    char tmpl[] = "/tmp/calvora_audio_XXXXXX";
    if (!mkdtemp(tmpl)) {
        state.SkipWithError("cannot make a temporary folder");
        return;
    }
    const std::string dir = tmpl;
    std::vector<std::string> blockrun = {CALVORA_BLOCKRUN, "--modules", CALVORA_MODULE_DIR, "--out", dir + "/out",
                                         "cascadeblock", "1", "3", "@" + dir + "/sos.npy"};
    for (const char* p : {"1", "0", "1", "0", "0", "0", "1", "1", "16", "15", "14", "14", "2", "2", "16", "12", "16",
                          "12", "2", "16", "12", "28", "28", "12", "0", "16", "14", "0", "32", "28", "0", "40", "28",
                          "0", "16", "12", "0", "16", "12", "1", "2"})
        blockrun.push_back(p);
    blockrun.push_back("--");
    blockrun.push_back("frames(@" + dir + "/in.npy, 1024)");
    const std::vector<std::string> peer = {kPython, kScript, "peer", dir};

    bool ok = run({kPython, kScript, "generate", dir, secs, channels}) && run(blockrun) && run(peer) &&
              run({kPython, kScript, "compare", dir});
    if (!ok) state.SkipWithError("the job failed, or blockrun and scipy disagree");
    double best = 1e300, bestPeer = 1e300;
    for (auto _ : state) {
        if (!ok) break;
        const double ours = seconds(blockrun, ok);
        bestPeer = std::min(bestPeer, seconds(peer, ok));
        best = std::min(best, ours);
        state.SetIterationTime(ours);
        if (!ok) state.SkipWithError("a run failed");
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    if (!ok) return;
    state.counters["blockrun_s"] = best;
    state.counters["scipy_s"] = bestPeer;
    state.counters["ratio"] = best / bestPeer;
}

}  // namespace

BENCHMARK(audioJob)->ArgNames({"seconds", "channels"})->Args({10, 2})->Args({10, 1})->Args({10, 8})->Args({1, 2})->Args({1, 1})
    ->Iterations(7)->Unit(benchmark::kMillisecond)->UseManualTime();

BENCHMARK_MAIN();
