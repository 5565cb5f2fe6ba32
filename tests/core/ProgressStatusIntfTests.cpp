#include "ProgressStatusIntfUnit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class RecordingProgress : public TUncountedInterface<IProgressStatusText> {
public:
    void SetParams(std::int32_t p, std::int32_t mn, std::int32_t mx) override {
        log.push_back("SetParams " + std::to_string(p) + " " + std::to_string(mn) + " " + std::to_string(mx));
    }
    void SetStatus(std::int32_t p) override { log.push_back("SetStatus " + std::to_string(p)); }
    void ProcessMessages() override { log.push_back("ProcessMessages"); }
    void RefreshStatus() override { log.push_back("RefreshStatus"); }
    void SetStatusText(const std::string& t) override { log.push_back("SetStatusText " + t); }

    std::vector<std::string> log;
};

// Code built apart from the program reaches the operations by their place in the table,
// as a COM client would: slot 3 is SetParams, 7 SetStatusText.
TEST(ProgressInterfaceTest, OperationsSitInTheirFixedOrder) {
    RecordingProgress progress;
    IProgressStatusText* text = &progress;
    void** table = *reinterpret_cast<void***>(text);
    using Int0 = std::int32_t (*)(void*);
    using Params = void (*)(void*, std::int32_t, std::int32_t, std::int32_t);
    using Int1 = void (*)(void*, std::int32_t);
    using None = void (*)(void*);
    using Text = void (*)(void*, const std::string&);
    EXPECT_EQ(reinterpret_cast<Int0>(table[1])(text), -1); // AddRef counts nothing
    EXPECT_EQ(reinterpret_cast<Int0>(table[2])(text), -1); // Release frees nothing
    reinterpret_cast<Params>(table[3])(text, 0, 0, 3);
    reinterpret_cast<Int1>(table[4])(text, 2);
    reinterpret_cast<None>(table[5])(text);
    reinterpret_cast<None>(table[6])(text);
    reinterpret_cast<Text>(table[7])(text, "done");
    EXPECT_EQ(progress.log, (std::vector<std::string>{"SetParams 0 0 3", "SetStatus 2", "ProcessMessages",
                                                      "RefreshStatus", "SetStatusText done"}));

    // The extension answers as the basic interface where one is expected.
    IProgressStatus* basic = text;
    EXPECT_EQ(static_cast<void*>(basic), static_cast<void*>(text));
    basic->SetParams(0, 0, 0);
    EXPECT_EQ(progress.log.back(), "SetParams 0 0 0");
    void* object = &progress;
    EXPECT_NE(basic->QueryInterface(nullptr, &object), 0);
    EXPECT_EQ(object, nullptr);
}

} // namespace
