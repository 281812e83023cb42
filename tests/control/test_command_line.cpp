// Control functions whose first argument is an array of models or channels,
// called from the command line through the runner: the literals of struct
// and object arrays reach the modules, and the printed results read back as
// what a direct call returns.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "calvora_test.h"

using namespace calvora_test;

namespace {

struct RunnerOutput {
    int status = -1;
    std::vector<std::string> lines;
};

// Runs xtnrun with arguments given as literals (each passed as one word).
RunnerOutput runner(int nargout, const std::string& module, const std::vector<std::string>& literals) {
    std::string cmd = std::string(XTNRUN_PATH) + " --modules " + CALVORA_MODULE_DIR + " --nargout " +
                      std::to_string(nargout) + " " + module;
    for (const auto& l : literals) cmd += " \"" + l + "\"";
    RunnerOutput r;
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    std::string line;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, p)) {
        line += buf;
        if (line.back() == '\n') {
            line.pop_back();
            r.lines.push_back(line);
            line.clear();
        }
    }
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// The runner's answer must be the direct call's outputs, printed.
void expectSameAsDirectCall(const RunnerOutput& r, const std::string& module, int nargout,
                            const std::vector<std::string>& literals) {
    std::vector<host::Array> args;
    for (const auto& l : literals) args.push_back(lit(l));
    auto direct = call(*loadModule(module), nargout, args);
    ASSERT_CALL_OK(direct);
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.lines.size(), static_cast<size_t>(nargout));
    for (int k = 0; k < nargout; ++k) {
        const std::string head = "out" + std::to_string(k + 1) + " = ";
        ASSERT_EQ(r.lines[k].rfind(head, 0), 0u) << r.lines[k];
        EXPECT_EQ(r.lines[k].substr(head.size()), host::formatLiteral(direct.outputs[k].get())) << head;
        host::Array back = lit(r.lines[k].substr(head.size()));
        EXPECT_TRUE(host::arraysEqual(back.get(), direct.outputs[k].get())) << head;
    }
}

}  // namespace

TEST(CommandLine, StatetrajectoryWithTwoModels) {
    // The example with an internal delay of length 0, and the same model
    // with its loop solved (w = x / 0.6): both answer 0, 4/3, 2.844...
    const std::string models =
        "[object('ss', 'a', 0.3, 'b', [1 0.5], 'c', [1; 1], 'd', [0 0.2; 0 0.4], "
        "'Delay', struct('Output', 0, 'Input', 0, 'Internal', 0), 'Ts', 1), "
        "object('ss', 'a', 1.1333333333333333, 'b', 1, 'c', 1.3333333333333333, 'd', 0, "
        "'Delay', struct('Output', 0, 'Input', 0, 'Internal', reshape([], [0 1])), 'Ts', 1)]";
    const std::vector<std::string> args = {models, "'step'",
                                           "struct('DivThreshold', 1e6, 'MaxSample', 6, 'FinalValue', [0 0])"};
    RunnerOutput r = runner(2, "statetrajectory", args);
    expectSameAsDirectCall(r, "statetrajectory", 2, args);
    host::Array y = lit(r.lines[0].substr(7));
    ASSERT_EQ(dims(y.get()), (std::vector<size_t>{1, 2, 7}));
    const auto v = re(y.get());
    for (size_t k = 0; k < 6; ++k) EXPECT_NEAR(v[2 * k], v[2 * k + 1], 1e-14 * (1 + std::fabs(v[2 * k]))) << k;
    EXPECT_NEAR(v[2], 4.0 / 3.0, 1e-15);
    EXPECT_NEAR(v[4], 2.8444444444444446, 1e-14);
}

TEST(CommandLine, LagstepWithTwoChannels) {
    // x' = -x + u(t - td), y = x, one state: K = [5/12 -1/12; 3/4 1/4] (-1)
    // is upper Hessenberg already, so H = K and Q = I.
    auto channel = [](const std::string& td) {
        return "struct('nx', 1, 'td', " + td + ", 'tau', [], 'bp', [" + td +
               " 4], 'sys', [-1 1; 1 0], 'H', [-0.4166666666666667 0.08333333333333333; -0.75 -0.25], "
               "'Q', [1 0; 0 1])";
    };
    const std::vector<std::string> args = {"reshape([" + channel("0") + ", " + channel("0.5") + "], [2 1])",
                                           "{[0 0], [], 1e6, 1e6}", "1e-8", "1e-8"};
    RunnerOutput r = runner(3, "lagstep", args);
    expectSameAsDirectCall(r, "lagstep", 3, args);
    host::Array traj = lit(r.lines[0].substr(7));
    ASSERT_EQ(dims(traj.get()), (std::vector<size_t>{2, 1}));
    for (size_t k = 0; k < 2; ++k) {
        const double td = k == 0 ? 0.0 : 0.5;
        const auto t = re(vxGetField(traj.get(), k, "t")), y = re(vxGetField(traj.get(), k, "y"));
        EXPECT_EQ(t.back(), 4.0);
        for (size_t i = 0; i < t.size(); ++i)
            EXPECT_NEAR(y[i], t[i] < td ? 0.0 : 1 - std::exp(-(t[i] - td)), 2e-6) << k << " " << t[i];
    }
    EXPECT_EQ(r.lines[1], "out2 = 4");
}
