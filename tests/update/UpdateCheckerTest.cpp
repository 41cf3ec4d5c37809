// The checker's once-per-process rule, its cache, the worker's outcomes and the
// user's actions, with the request replaced by a counted function.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/FinishesWithin.h"
#include "tests/update/UpdateCheckerRig.h"
#include "update/TextFile.h"
#include "update/UpdateFiles.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace KorvaneVX {
namespace {

using kvx::platform::HttpResponse;
using test::CheckerRig;
using test::kRigNow;

// Drives the update checker through a CheckerRig that supplies a canned reply, a settable clock,
// file paths and counters for requests and worker starts. A test writes any settings or cache file
// before it configures the checker, because configuring is what reads them. It then joins the
// workers and compares the status, the files and the counters. Later actions such as enabling,
// reminding or skipping go to the same checker and are checked in the same way.
const std::string kOffer = R"({"version":"1.2.0","url":"https://example.org/get","notes":"Better\ngating"})";

// The response is captured by value because the request runs on the worker, after the argument
// here is gone. The path is ignored, so any product gets the same answer.
CheckerRig::Request replyWith(HttpResponse response) {
    return [response](const std::string&) { return response; };
}

// Built by a call: GCC 12 misreads brace-built strings inside a table of cases.
HttpResponse reply(bool ok, int32_t status, const std::string& body) { return HttpResponse{ok, status, body}; }
HttpResponse failed() { return HttpResponse{}; }

// Goes through the checker's own formatter, so expected and prepared cache files follow its
// format. The settings files below are spelled out by hand instead.
std::string cacheText(int64_t fetched, int32_t status, const std::string& body) {
    return formatUpdateCache({fetched, status, body});
}

TEST(UpdateChecker, NotConfiguredShowsNothing) {
    CheckerRig rig(replyWith({true, 200, kOffer}));
    const UpdateStatus status = rig.checker().currentStatus();
    // Enabled is what the status says before any settings have been read; it does not mean that a
    // check has begun.
    EXPECT_TRUE(status.enabled);
    EXPECT_FALSE(status.checked);
    EXPECT_FALSE(status.updateAvailable);
    EXPECT_EQ(rig.requests, 0);
}

TEST(UpdateChecker, CachedAnswerDecidesWhetherToAsk) {
    struct Case {
        const char* what;
        std::string cache;  // "" for no file
        int requests;
    };
    // A cached answer serves while it is less than 86400 s old: 86399 is fresh, 86400 asks again.
    // A fetch time in the future, as after the clock was set back, is tolerated up to 3600 s; 3601
    // asks. A cached 404 counts as an answer, while damaged text or a zero time counts as no
    // cache.
    const Case cases[] = {
        {"no cache", "", 1},
        {"fresh", cacheText(kRigNow - 86399, 200, kOffer), 0},
        {"a day old", cacheText(kRigNow - 86400, 200, kOffer), 1},
        {"an hour ahead", cacheText(kRigNow + 3600, 200, kOffer), 0},
        {"further ahead", cacheText(kRigNow + 3601, 200, kOffer), 1},
        {"fresh not-found", cacheText(kRigNow - 10, 404, ""), 0},
        {"damaged", "korvanevx-update-cache 1\nfetched=x\n\xff\xfe", 1},
        {"fetched zero", "korvanevx-update-cache 1\nfetched=0\nstatus=200\nbody=" + kOffer + "\n", 1},
    };
    for (const Case& c : cases) {
        CheckerRig rig(replyWith({true, 200, kOffer}));
        if (!c.cache.empty()) writeTextFile(rig.cachePath(), c.cache);
        rig.configure();
        rig.joinWorkers();
        EXPECT_EQ(rig.requests, c.requests) << c.what;
        const UpdateStatus status = rig.checker().currentStatus();
        EXPECT_TRUE(status.checked) << c.what;
        // The other cases see the offer either from the cache or from the request; only the cached
        // 404 ends without one.
        EXPECT_EQ(status.updateAvailable, std::string(c.what) != "fresh not-found") << c.what;
    }
}

TEST(UpdateChecker, ManyControllersOneRequest) {
    CheckerRig rig(replyWith({true, 200, kOffer}));
    std::vector<std::thread> controllers;
    for (int i = 0; i < 8; ++i) {
        controllers.emplace_back([&rig, i] {
            UpdateConfig other = rig.config();
            // Either product may be configured first, so the test counts requests and does not
            // look at which product was asked for.
            if (i % 2) other.productId = "other";
            rig.checker().configure(other);
            rig.checker().setEnabled(true);
            (void)rig.checker().currentStatus();
        });
    }
    // The controllers go first, since any of them may be the one that starts the worker joined
    // next.
    for (auto& t : controllers) t.join();
    rig.joinWorkers();
    EXPECT_EQ(rig.requests, 1);
    EXPECT_EQ(rig.workerStarts, 1);
    // A wait of zero can only succeed when the check is already finished.
    EXPECT_TRUE(rig.checker().waitUntilChecked(std::chrono::milliseconds(0)));
}

TEST(UpdateChecker, FirstConfigurationStaysInForce) {
    CheckerRig rig(replyWith({true, 200, kOffer}));
    // The settings reader accepts this without the header line that the checker itself writes.
    writeTextFile(rig.settingsPath(), "check=0\n");
    rig.configure();
    UpdateConfig other{"other", "9.9", "", ""};  // would enable the check and hide the update
    rig.checker().configure(other);
    EXPECT_EQ(rig.requests, 0);
    EXPECT_FALSE(rig.checker().currentStatus().enabled);

    // Enabling starts the check that the settings held back, with the configuration given first.
    // Had the second one counted, the path would name the product "other", and 9.9 would be newer
    // than the offered 1.2.0.
    rig.checker().setEnabled(true);
    rig.joinWorkers();
    EXPECT_EQ(rig.lastPath(), "/api/version?product=korvanevx");
    EXPECT_TRUE(rig.checker().currentStatus().updateAvailable);  // still against 1.1.0.0
}

TEST(UpdateChecker, SwitchedOffReadsNoCacheUntilEnabledAndEnablesOnce) {
    CheckerRig rig(replyWith({true, 200, kOffer}));
    writeTextFile(rig.settingsPath(), "check=0\n");
    // At 100000 s this is past the one-day limit, so enabling must lead to a request.
    writeTextFile(rig.cachePath(), cacheText(kRigNow - 100000, 200, kOffer));
    rig.configure();
    // Even a stale cache is not looked at while the check is off, so nothing counts as checked
    // yet.
    EXPECT_FALSE(rig.checker().currentStatus().checked);
    EXPECT_EQ(rig.workerStarts, 0);

    rig.checker().setEnabled(true);
    // Switching off and on again, perhaps while the worker still runs, must not start a second
    // check.
    rig.checker().setEnabled(false);
    rig.checker().setEnabled(true);
    rig.joinWorkers();
    EXPECT_EQ(rig.requests, 1);
    EXPECT_EQ(test::readWholeFile(rig.settingsPath()),
              "korvanevx-update-settings 1\ncheck=1\nskip=\nremind_until=0\n");
}

TEST(UpdateChecker, WorkerOutcomeIsCachedOnlyWhenCacheable) {
    struct Case {
        const char* what;
        HttpResponse reply;
        std::string cache;  // expected file; "" for none
        bool valid;
    };
    // The cache is stamped with the time after the reply, not the time at which the request began.
    const int64_t after = kRigNow + 7;  // the clock moves while the request runs
    // A 200 keeps its body even when no valid version is in it, and a 404 is stored without its
    // body. Other statuses and a failed request leave no file, so the next process asks again.
    const Case cases[] = {
        {"offer", reply(true, 200, kOffer), cacheText(after, 200, kOffer), true},
        {"version as a number", reply(true, 200, R"({"version":1.2})"), cacheText(after, 200, R"({"version":1.2})"), false},
        {"not found", reply(false, 404, "no such product"), cacheText(after, 404, ""), false},
        {"server error", reply(false, 500, kOffer), "", false},
        {"redirect", reply(false, 302, ""), "", false},
        {"network failure", failed(), "", false},
    };
    for (const Case& c : cases) {
        // The request function has to exist before the rig that it changes, so it holds a
        // reference to this pointer. That is filled in before configure() can start the worker,
        // and it is declared first so that it outlives the rig.
        CheckerRig* rigPointer = nullptr;
        CheckerRig rig([&rigPointer, reply = c.reply](const std::string&) {
            rigPointer->now = kRigNow + 7;
            return reply;
        });
        rigPointer = &rig;
        rig.configure();
        rig.joinWorkers();
        EXPECT_EQ(test::readWholeFile(rig.cachePath()), c.cache) << c.what;
        const UpdateStatus status = rig.checker().currentStatus();
        EXPECT_TRUE(status.checked) << c.what;
        EXPECT_EQ(status.updateAvailable, c.valid) << c.what;
    }
}

#if !defined(_WIN32)
// The first controller configures the checker inside the host's loading of the
// plug-in: FIFOs or devices named as the update files must not hold it. They
// read as no file, and no write goes into them.
TEST(UpdateChecker, FifosAndDevicesForTheFilesHoldNothing) {
    const struct {
        const char* what;
        void (*make)(const std::string& file);
    } cases[] = {
        {"FIFOs", [](const std::string& file) { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); }},
        {"links to /dev/urandom",
         [](const std::string& file) { std::filesystem::create_symlink("/dev/urandom", file); }},
    };
    for (const auto& c : cases) {
        CheckerRig rig(replyWith({true, 200, kOffer}));
        // Neither mkfifo nor create_symlink makes missing folders.
        std::filesystem::create_directories(std::filesystem::path(rig.cachePath()).parent_path());
        c.make(rig.settingsPath());
        c.make(rig.cachePath());
        // Opening a FIFO with no other end blocks, and /dev/urandom has no end to read to, so a
        // plain read or write here would hang rather than fail.
        kvxtest::finishesWithin(std::chrono::seconds(10), std::string("configuring with ") + c.what, [&] {
            rig.configure();
            rig.joinWorkers();  // its cache write
            rig.checker().remindLater();  // a settings write
        });
        EXPECT_EQ(rig.requests, 1) << c.what;
        const UpdateStatus status = rig.checker().currentStatus();
        // Settings that cannot be read leave the check enabled.
        EXPECT_TRUE(status.enabled) << c.what;
        EXPECT_TRUE(status.updateAvailable) << c.what;
        // The writes must not have replaced the FIFO or link with an ordinary file either.
        EXPECT_FALSE(std::filesystem::is_regular_file(rig.settingsPath())) << c.what;
        EXPECT_FALSE(std::filesystem::is_regular_file(rig.cachePath())) << c.what;
    }
}
#endif

// An answer of any size the request takes is cached so that the next process
// reads it back and does not ask again: the cache file holds at most what its
// reader takes (65536 bytes; 65475 of them body, with a 10-digit fetch time).
TEST(UpdateChecker, AnAnswerUpToTheBodyCapIsCachedReadablyAndAskedOnceADay) {
    const std::string offer = R"({"version":"1.2.0","url":"https://example.org/get","notes":"Better\n gating","pad":")";
    // The offer ends inside an open string, and the two bytes subtracted are the closing quote and
    // brace. The size asked for must be at least the offer plus two, or the unsigned count wraps.
    const auto padded = [&offer](size_t bytes) { return offer + std::string(bytes - offer.size() - 2, 'p') + "\"}"; };
    struct Case {
        size_t bodyBytes;
        bool valid;
        bool bodyKept;  // cached byte for byte
    };
    // The lines around a body take 61 bytes: 25 for the header, 19 for the fetch time, 11 for the
    // status and 6 for the body's name and line feed. So 65475 fills the 65536 exactly, and one
    // byte more means that the body is not stored as it came.
    const Case cases[] = {
        {65475, true, true},
        {65476, true, false},
        {kvx::platform::kHttpsBodyCap, true, false},
        {kvx::platform::kHttpsBodyCap, false, false},
    };
    for (const Case& c : cases) {
        const std::string body = c.valid ? padded(c.bodyBytes) : std::string(c.bodyBytes, 'x');
        ASSERT_EQ(body.size(), c.bodyBytes);
        const std::string what = std::to_string(c.bodyBytes) + (c.valid ? " bytes of offer" : " bytes of garbage");
        CheckerRig first(replyWith({true, 200, body}));
        first.configure();
        first.joinWorkers();
        // Read with the checker's own reader rather than the test helper, so a file that is too
        // big for the next process would show here.
        const std::string cached = readTextFile(first.cachePath());
        UpdateCacheRecord record;
        ASSERT_TRUE(readUpdateCache(cached, record)) << what;
        EXPECT_EQ(record.body == body, c.bodyKept) << what;

        // The next process, within the day.
        CheckerRig next(replyWith({true, 200, kOffer}));
        writeTextFile(next.cachePath(), cached);
        // The last second in which the record is fresh: the first rig's clock stood still, so the
        // fetch time is kRigNow.
        next.now = kRigNow + 86399;
        next.configure();
        next.joinWorkers();
        EXPECT_EQ(next.requests, 0) << what;
        const UpdateStatus was = first.checker().currentStatus();
        const UpdateStatus is = next.checker().currentStatus();
        EXPECT_EQ(is.updateAvailable, c.valid) << what;
        // A body that was not kept whole must still give the next process the same version, link
        // and notes as the first one showed.
        EXPECT_EQ(is.updateAvailable, was.updateAvailable) << what;
        EXPECT_EQ(is.latestVersion, was.latestVersion) << what;
        EXPECT_EQ(is.downloadUrl, was.downloadUrl) << what;
        EXPECT_EQ(is.notes, was.notes) << what;
    }
    // The notes as the page sees them, so the comparison above compares something.
    CheckerRig rig(replyWith({true, 200, padded(65536)}));
    rig.configure();
    rig.joinWorkers();
    // The line feed and the space after it become a single space.
    EXPECT_EQ(rig.checker().currentStatus().notes, "Better gating");
}

TEST(UpdateChecker, NoThreadMeansCheckedWithoutAnswerAndNoRetry) {
    CheckerRig rig(replyWith({true, 200, kOffer}), /*threadsStart=*/false);
    rig.configure();
    UpdateStatus status = rig.checker().currentStatus();
    EXPECT_TRUE(status.checked);
    EXPECT_FALSE(status.updateAvailable);
    rig.checker().setEnabled(true);
    // The failed start counts as the one attempt, so enabling again does not try another.
    EXPECT_EQ(rig.workerStarts, 1);
    EXPECT_EQ(rig.requests, 0);
}

TEST(UpdateChecker, UserActionsChangeTheNoticeAndTheFile) {
    CheckerRig rig(replyWith({true, 200, kOffer}));
    rig.configure();
    rig.joinWorkers();
    UpdateChecker& checker = rig.checker();
    ASSERT_TRUE(checker.currentStatus().show);

    checker.setEnabled(false);
    UpdateStatus status = checker.currentStatus();
    EXPECT_FALSE(status.enabled);
    EXPECT_FALSE(status.show);
    // Switching off hides the notice but does not forget the answer.
    EXPECT_TRUE(status.updateAvailable);
    checker.setEnabled(true);

    checker.remindLater();
    EXPECT_EQ(test::readWholeFile(rig.settingsPath()),
              "korvanevx-update-settings 1\ncheck=1\nskip=\nremind_until=" + std::to_string(kRigNow + 86400) + "\n");
    EXPECT_FALSE(checker.currentStatus().show);
    // The reminder is due at exactly 86400 s; one second earlier the notice is still hidden.
    rig.now = kRigNow + 86399;
    EXPECT_FALSE(checker.currentStatus().show);
    rig.now = kRigNow + 86400;
    EXPECT_TRUE(checker.currentStatus().show);

    // Surrounding spaces are trimmed and the v is stored, yet the skip still matches the offered
    // 1.2.0. The reminder time stays in the file although it has passed.
    checker.skipVersion(" v1.2.0 ");
    EXPECT_EQ(test::readWholeFile(rig.settingsPath()),
              "korvanevx-update-settings 1\ncheck=1\nskip=v1.2.0\nremind_until=" + std::to_string(kRigNow + 86400) + "\n");
    status = checker.currentStatus();
    EXPECT_FALSE(status.show);
    EXPECT_TRUE(status.updateAvailable);
    EXPECT_EQ(status.latestVersion, "1.2.0");

    // With the file gone, any write by the next call would show. A version that is not accepted
    // writes nothing.
    std::remove(rig.settingsPath().c_str());
    checker.skipVersion("2.0-beta");
    EXPECT_EQ(test::readWholeFile(rig.settingsPath()), "");
    EXPECT_FALSE(checker.currentStatus().show);  // the earlier skip stands
}

}  // namespace
}  // namespace KorvaneVX
