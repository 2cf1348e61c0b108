// The self-update against a real HTTPS server on loopback (its own CA, trusted through the
// test-only CA setting), with the executable swapped in a temporary folder. Archives are signed
// with a throw-away minisign key made for each test, which the updater is given as the maker's.
// Every journal entry and its level are checked, and the server's request log shows what was
// fetched.

#include "core/Update/Update.h"

#include "core/Journal/Journal.h"
#include "core/Text/Text.h"
#include "platform/Environment.h"
#include "platform/FileSwap.h"
#include "platform/Process.h"
#include "platform/SingleInstance.h"
#include "support/HttpsTestServer.h"
#include "support/MinisignSigner.h"
#include "support/RunProcess.h"
#include "support/ScaleNet.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/ZipBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cctype>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

namespace Plumeria {
namespace {

namespace Support = Plumeria::Test;

namespace fs = std::filesystem;
using Support::BuildZip;
using Support::Bytes;
using Support::JournalLines;
using Support::ReadFileBytes;
using Support::WaitForFile;

const std::string VersionPath = "/download/plumeriabridge/ver.txt";
const std::string ArchivePath = "/download/plumeriabridge/PlumeriaBridge.zip";
const std::string SignaturePath = "/download/plumeriabridge/PlumeriaBridge.zip.minisig";

/// The trusted comment the release script signs for `Version`.
std::string ReleaseComment(const std::string& Version)
{
    return "version=" + Version + " file=PlumeriaBridge.zip";
}

bool HasRunBits(const fs::path& Path)
{
    const auto Perms = fs::status(Path).permissions();
    if (ExecutableSuffix() == ".exe")
        return true;
    return (Perms & fs::perms::owner_exec) != fs::perms::none &&
           (Perms & fs::perms::group_exec) != fs::perms::none &&
           (Perms & fs::perms::others_exec) != fs::perms::none;
}

/// A program in the form the platform runs it: here a shell script that leaves a marker and
/// lives on a little, as a program that started well does.
std::string MarkerProgram(const fs::path& Marker)
{
    return "#!/bin/sh\necho started > '" + Marker.string() + "'\nsleep 2\n";
}

/// The part of a new program that a shell script cannot play: once the script has shown that
/// it runs, its good start is reported from here, through the program's own code.
class TReportWhenStarted
{
public:
    explicit TReportWhenStarted(fs::path Marker)
        : FThread([Marker = std::move(Marker)](std::stop_token Stop) {
              while (!Stop.stop_requested()) {
                  if (fs::exists(Marker)) {
                      ReportStartedWell();
                      return;
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
          })
    {
    }

private:
    std::jthread FThread;
};

std::string InstalledVersion()
{
    return ReadFileBytes(DataFolder() / "update-installed.txt");
}

/// The executable in a temporary folder, with its own data folder.
class UpdateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Exe = ExeDir.Path() / UpdateExeName();
        ExeDir.WriteFile(UpdateExeName(), "old program");
        Options.ExePath = Exe;
        Options.PublicKey = Key.PublicKeyLine();
    }

    /// The update leaves the old executable as it was and no backup.
    void ExpectUntouched() const
    {
        EXPECT_EQ(ReadFileBytes(Exe), "old program");
        EXPECT_FALSE(fs::exists(BackupPath(Options)));
    }

    Support::TTempDataFolder Data;
    Support::TTempDir ExeDir;
    fs::path Exe;
    TUpdateOptions Options;
    /// The maker's key of this test.
    Support::TMinisignTestKey Key;
};

/// The same, with the site served by the HTTPS server on loopback and its CA trusted.
class UpdateServerTest : public UpdateTest
{
protected:
    static void SetUpTestSuite()
    {
#ifndef _WIN32
        Server = std::make_unique<Support::THttpsTestServer>();
#endif
    }
    static void TearDownTestSuite()
    {
        Server.reset();
    }

    void SetUp() override
    {
#ifdef _WIN32
        GTEST_SKIP() << "the HTTPS test server is the build machine's python3 with a private CA, "
                        "and WinHTTP trusts only the system's certificate store";
#else
        UpdateTest::SetUp();
        Server->Reset();
        Options.SiteUrl = Server->BaseUrl() + "/";
        Options.CaFile = Server->CaFile();
#endif
    }

    std::string VersionUrl() const
    {
        return Server->BaseUrl() + VersionPath;
    }
    std::string ArchiveUrl() const
    {
        return Server->BaseUrl() + ArchivePath;
    }
    std::string SignatureUrl() const
    {
        return Server->BaseUrl() + SignaturePath;
    }

    /// The site serves `Archive` with its signature by the maker's key for `Version`.
    void ServeSigned(const std::string& Version, const std::string& Archive) const
    {
        Server->Serve(ArchivePath, Archive);
        Server->Serve(SignaturePath, Key.Sign(Archive, ReleaseComment(Version)));
    }
    /// The same, with the version file naming `Version`.
    void Publish(const std::string& Version, const std::string& Archive) const
    {
        Server->Serve(VersionPath, Version + "\r\n");
        ServeSigned(Version, Archive);
    }

    static std::unique_ptr<Support::THttpsTestServer> Server;
};

std::unique_ptr<Support::THttpsTestServer> UpdateServerTest::Server;

struct TVersionCase
{
    const char* Body;
    const char* Remote; ///< the version read, nullptr when none
    bool Updates;
};

TEST_F(UpdateServerTest, VersionFileDecidesWhetherToDownload)
{
    const std::vector<TVersionCase> Cases = {
        {"1.0.3\r\n", "1.0.3", false},
        {"1.0.3", "1.0.3", false},
        {" \t1.0.3 \r\nanything after the first line\n", "1.0.3", false},
        {"1.0.3\n1.0.9\n", "1.0.3", false},
        {"1.0.10\r\n", "1.0.10", true},
        {"1.0.4", "1.0.4", true},
        {"1.0.3-beta\n", "1.0.3-beta", true},
        {"v1.0.3", "v1.0.3", true},
        {" \r\n \n", nullptr, false},
        {"", nullptr, false},
        {"\r\n1.0.4\n", nullptr, false},
    };
    const fs::path Marker = ExeDir.Path() / "started.txt";
    const std::string NewProgram = MarkerProgram(Marker);
    for (const auto& Case : Cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(Case.Body)));
        Support::TTempDataFolder Journal;
        Server->Reset();
        fs::remove(BackupPath(Options));
        fs::remove(Marker);
        ExeDir.WriteFile(UpdateExeName(), "old program");
        Server->Serve(VersionPath, Case.Body);
        if (Case.Remote)
            ServeSigned(Case.Remote, BuildZip({{UpdateExeName(), NewProgram, true}}));

        bool MustEnd = false;
        {
            TReportWhenStarted NewProgramReports(Marker);
            MustEnd = CheckForUpdate(true, Options);
        }

        std::vector<std::string> Expected = {"INFO | update check: " + VersionUrl()};
        if (!Case.Remote) {
            Expected.push_back("INFO | update check failed: empty version");
        } else {
            Expected.push_back("INFO | update: local=1.0.3 remote=" + std::string(Case.Remote));
            if (!Case.Updates) {
                Expected.push_back("INFO | update: already current");
            } else {
                Expected.push_back("INFO | update: " + std::string(Case.Remote) +
                                   " is signed by the maker's key");
                Expected.push_back("INFO | update: exe replaced (" +
                                   std::to_string(NewProgram.size()) + " bytes)");
                Expected.push_back("INFO | update: launching new process");
                Expected.push_back("INFO | update: started well; installed version " +
                                   std::string(Case.Remote));
                Expected.push_back("INFO | update: the new exe reported a good start");
                std::sort(Expected.end() - 2, Expected.end());
            }
        }
        std::vector<std::string> Lines = JournalLines();
        if (Case.Updates && Lines.size() == Expected.size())
            // The new program's line and the old one's come from two processes: either order.
            std::sort(Lines.end() - 2, Lines.end());
        EXPECT_EQ(Lines, Expected);
        EXPECT_EQ(MustEnd, Case.Updates);
        if (Case.Updates) {
            EXPECT_EQ(Server->Requests(),
                      (std::vector<std::string>{VersionPath, ArchivePath, SignaturePath}));
            EXPECT_EQ(ReadFileBytes(Exe), NewProgram);
            EXPECT_TRUE(HasRunBits(Exe));
            EXPECT_EQ(ReadFileBytes(BackupPath(Options)), "old program");
            EXPECT_TRUE(WaitForFile(Marker, 10000)) << "the new program did not run";
            EXPECT_EQ(InstalledVersion(), std::string(Case.Remote) + "\r\n");
            EXPECT_EQ(Support::ListFolder(DataFolder()),
                      (std::vector<std::string>{"logs", "update-installed.txt"}));
        } else {
            EXPECT_EQ(Server->Requests(), std::vector<std::string>{VersionPath});
            ExpectUntouched();
            EXPECT_EQ(InstalledVersion(), "");
        }
    }
}

TEST_F(UpdateServerTest, AutomaticUpdateOffMakesNoRequest)
{
    Server->Serve(VersionPath, "1.0.4\r\n");
    EXPECT_FALSE(CheckForUpdate(false, Options));
    EXPECT_EQ(JournalLines(), std::vector<std::string>{"INFO | automatic update is off"});
    EXPECT_TRUE(Server->Requests().empty());
    ExpectUntouched();
}

TEST_F(UpdateServerTest, UnreachableVersionFileIsJournalledAndTheStartGoesOn)
{
    Server->ServeStatus(VersionPath, 404);
    EXPECT_FALSE(CheckForUpdate(true, Options));
    EXPECT_EQ(JournalLines(), (std::vector<std::string>{
                                  "INFO | update check: " + VersionUrl(),
                                  "INFO | update check failed: HTTP 404 for " + VersionUrl(),
                              }));
    ExpectUntouched();

    for (const int Status : {400, 500, 503}) {
        Support::TTempDataFolder Journal;
        Server->ServeStatus(VersionPath, Status);
        EXPECT_FALSE(CheckForUpdate(true, Options));
        EXPECT_EQ(JournalLines().back(), "INFO | update check failed: HTTP " +
                                             std::to_string(Status) + " for " + VersionUrl());
    }
}

TEST_F(UpdateTest, ClosedPortGivesTheClientsMessage)
{
    TUpdateOptions Closed = Options;
    Closed.SiteUrl = "https://127.0.0.1:" + std::to_string(Support::UnusedLoopbackPort());
    EXPECT_FALSE(CheckForUpdate(true, Closed));
    const auto Entries = JournalLines();
    ASSERT_EQ(Entries.size(), 2u);
    EXPECT_EQ(Entries[0], "INFO | update check: " + UpdateUrl(Closed.SiteUrl, VersionPath));
    const std::string Prefix = "INFO | update check failed: ";
    ASSERT_EQ(Entries[1].rfind(Prefix, 0), 0u) << Entries[1];
    // The client's own words follow, naming what went wrong.
    EXPECT_GT(Entries[1].size(), Prefix.size() + 5);
    EXPECT_NE(Entries[1].find("onnect"), std::string::npos) << Entries[1];
    ExpectUntouched();
}

TEST_F(UpdateServerTest, ServerNotTrustedIsRefused)
{
    // Without the test's CA the server's certificate cannot be verified, and nothing can make
    // the client accept it anyway.
    Server->Serve(VersionPath, "1.0.4\r\n");
    TUpdateOptions Untrusted = Options;
    Untrusted.CaFile.clear();
    EXPECT_FALSE(CheckForUpdate(true, Untrusted));
    const auto Entries = JournalLines();
    ASSERT_EQ(Entries.size(), 2u);
    EXPECT_EQ(Entries[1].rfind("INFO | update check failed: ", 0), 0u) << Entries[1];
    EXPECT_NE(Entries[1].find("certificate"), std::string::npos) << Entries[1];
    EXPECT_TRUE(Server->Requests().empty());
    ExpectUntouched();
}

struct TArchiveCase
{
    const char* Title;
    std::function<void()> Serve;
    std::function<std::string(const std::string& ArchiveUrl)> Entry;
    std::function<void(TUpdateOptions&)> Adjust = {};
    /// The archive came whole, its signature was asked for and found good.
    bool Signed = true;
};

/// Starts with what the journal entry of `Case` must start with (the client's words follow).
bool EntryMatches(const std::string& Actual, const std::string& Expected)
{
    return Expected.ends_with(": ")
               ? Actual.starts_with(Expected) && Actual.size() > Expected.size()
               : Actual == Expected;
}

TEST_F(UpdateServerTest, ArchiveFailuresAreJournalledAsErrors)
{
    const std::string Member = UpdateExeName();
    // Signed as the maker signs: what goes wrong is in the archive itself.
    const auto Signed = [&](const std::string& Archive) { ServeSigned("1.0.4", Archive); };
    const std::vector<TArchiveCase> Cases = {
        {"archive missing",
         [&] { Server->ServeStatus(ArchivePath, 404); },
         [](const std::string& Url) {
             return "ERROR | update download failed: HTTP 404 for " + Url;
         },
         {},
         false},
        {"empty body",
         [&] { Server->Serve(ArchivePath, ""); },
         [](const std::string&) { return std::string("ERROR | update: empty download"); },
         {},
         false},
        {"not a ZIP archive", [&] { Signed("<html>maintenance</html>\n"); },
         [](const std::string&) {
             return std::string("ERROR | update: downloaded file is not a valid zip");
         }},
        {"archive cut short",
         [&] {
             const std::string Zip = BuildZip({{Member, std::string(5000, 'x'), true}});
             Signed(Zip.substr(0, Zip.size() - 10));
         },
         [](const std::string&) {
             return std::string("ERROR | update: downloaded file is not a valid zip");
         }},
        {"executable only under bin/",
         [&] {
             Signed(BuildZip({{"bin/", "", false}, {"bin/" + Member, "new", true}}));
         },
         [&](const std::string&) { return "ERROR | update: zip has no " + Member; }},
        {"other members only",
         [&] {
             Signed(BuildZip({{"readme.txt", "hi", true},
                              {"PlumeriaBridge.old" + std::string(ExecutableSuffix()), "x", true},
                              {Member + ".sig", "x", false}}));
         },
         [&](const std::string&) { return "ERROR | update: zip has no " + Member; }},
        {"empty member",
         [&] {
             Signed(BuildZip({{Member, "", true}}));
         },
         [](const std::string&) { return std::string("ERROR | update: zip member is empty"); }},
        {"damaged member",
         [&] {
             std::string Zip = BuildZip({{Member, std::string(5000, 'x'), false}});
             Zip[30 + Member.size() + 10] ^= 0x55;
             Signed(Zip);
         },
         [](const std::string&) { return std::string("ERROR | update: zip member is empty"); }},
        {"the running program byte for byte",
         [&] {
             Signed(BuildZip({{Member, "old program", true}}));
         },
         [](const std::string&) {
             return std::string("WARN | update: the archive holds the running program; remote "
                                "version 1.0.4 is not installed");
         }},
        {"a server that trickles bytes", [&] { Server->ServeTrickle(ArchivePath, 5000, 100); },
         [](const std::string&) { return std::string("ERROR | update download failed: "); },
         [](TUpdateOptions& O) { O.OverallTimeoutMs = 2500; }, false},
        // Tried only once the signed archive is here: nothing is written beside the executable
        // before that.
        {"a program folder that cannot be written",
         [&] {
             Signed(BuildZip({{Member, "new", true}}));
         },
         [&](const std::string&) {
             return "ERROR | update: cannot write to the program folder " +
                    PathToUtf8(Exe.parent_path()) + ": Read-only file system";
         },
         [](TUpdateOptions& O) {
             O.WriteFile = [](const fs::path&, std::span<const std::uint8_t>, std::string& Error) {
                 Error = "Read-only file system";
                 return false;
             };
         }},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Title);
        Support::TTempDataFolder Journal;
        Server->Reset();
        Server->Serve(VersionPath, "1.0.4\r\n");
        Case.Serve();
        TUpdateOptions Adjusted = Options;
        if (Case.Adjust)
            Case.Adjust(Adjusted);

        const auto Start = std::chrono::steady_clock::now();
        EXPECT_FALSE(CheckForUpdate(true, Adjusted));
        // Not a speed check: only that nothing waited for the trickle to end (50 s).
        EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(20));
        const auto Lines = JournalLines();
        ASSERT_EQ(Lines.size(), Case.Signed ? 4u : 3u) << ::testing::PrintToString(Lines);
        EXPECT_EQ(Lines[0], "INFO | update check: " + VersionUrl());
        EXPECT_EQ(Lines[1], "INFO | update: local=1.0.3 remote=1.0.4");
        if (Case.Signed) {
            EXPECT_EQ(Lines[2], "INFO | update: 1.0.4 is signed by the maker's key");
        }
        EXPECT_TRUE(EntryMatches(Lines.back(), Case.Entry(ArchiveUrl()))) << Lines.back();
        std::vector<std::string> Asked = {VersionPath, ArchivePath};
        if (Case.Signed)
            Asked.push_back(SignaturePath);
        EXPECT_EQ(Server->Requests(), Asked);
        ExpectUntouched();
        EXPECT_EQ(Support::ListFolder(ExeDir.Path()), std::vector<std::string>{UpdateExeName()});
    }
}

struct TSignedCase
{
    const char* Title;
    std::string Remote; ///< what ver.txt names
    /// Serves the archive and whatever stands for its signature.
    std::function<void(const std::string& Archive)> Serve;
    /// The journal after "update: local=1.0.3 remote=...": the refusal, or empty when the update
    /// goes ahead; no function when the site is not asked at all.
    std::function<std::vector<std::string>()> Refusal;
    std::function<void(TUpdateOptions&)> Adjust = {};
    /// The whole journal when the site is not asked at all.
    std::string Skipped = {};
};

TEST_F(UpdateServerTest, OnlyAnArchiveTheMakerSignedForANewerVersionIsInstalled)
{
    const fs::path Marker = ExeDir.Path() / "started.txt";
    const std::string NewProgram = MarkerProgram(Marker);
    const Support::TMinisignTestKey Other;
    const auto Refused = [](const std::string& Why) {
        return [Why] { return std::vector<std::string>{"ERROR | " + Why}; };
    };
    const auto Installs = [] { return std::vector<std::string>{}; };
    const std::vector<TSignedCase> Cases = {
        {"a good signature (prehashed, minisign's default)", "1.0.4",
         [&](const std::string& Zip) { ServeSigned("1.0.4", Zip); }, Installs},
        {"a good legacy signature", "1.0.4",
         [&](const std::string& Zip) {
             Server->Serve(ArchivePath, Zip);
             Server->Serve(SignaturePath, Key.Sign(Zip, ReleaseComment("1.0.4"), false));
         },
         Installs},
        {"the key given as the whole minisign.pub", "1.0.4",
         [&](const std::string& Zip) { ServeSigned("1.0.4", Zip); }, Installs,
         [&](TUpdateOptions& O) { O.PublicKey = Key.PublicKeyFile(); }},
        {"a non-numeric version that differs, signed", "1.0.3-beta",
         [&](const std::string& Zip) { ServeSigned("1.0.3-beta", Zip); }, Installs},
        {"a changed byte in the archive", "1.0.4",
         [&](const std::string& Zip) {
             std::string Changed = Zip;
             Changed[Changed.size() / 2] ^= 0x01;
             Server->Serve(ArchivePath, Changed);
             Server->Serve(SignaturePath, Key.Sign(Zip, ReleaseComment("1.0.4")));
         },
         Refused("update 1.0.4 refused: the signature does not match the maker's key")},
        {"a signature by another key", "1.0.4",
         [&](const std::string& Zip) {
             Server->Serve(ArchivePath, Zip);
             Server->Serve(SignaturePath, Other.Sign(Zip, ReleaseComment("1.0.4")));
         },
         Refused("update 1.0.4 refused: the signature does not match the maker's key")},
        {"another key under the maker's key id", "1.0.4",
         [&](const std::string& Zip) {
             Server->Serve(ArchivePath, Zip);
             Server->Serve(SignaturePath, Support::TMinisignTestKey::WithIdOf(Key).Sign(
                                              Zip, ReleaseComment("1.0.4")));
         },
         Refused("update 1.0.4 refused: the signature does not match the maker's key")},
        {"a trusted comment changed after signing", "1.0.4",
         [&](const std::string& Zip) {
             Server->Serve(ArchivePath, Zip);
             std::string Signature = Key.Sign(Zip, ReleaseComment("1.0.2"));
             const std::size_t At = Signature.find("version=1.0.2");
             Signature.replace(At, 13, "version=1.0.4");
             Server->Serve(SignaturePath, Signature);
         },
         Refused("update 1.0.4 refused: the signature does not match the maker's key")},
        {"no .minisig on the site", "1.0.4",
         [&](const std::string& Zip) { Server->Serve(ArchivePath, Zip); },
         Refused("update 1.0.4 refused: no signature file on the site")},
        {"a trusted comment naming another version", "1.0.4",
         [&](const std::string& Zip) { ServeSigned("1.0.2", Zip); },
         Refused("update 1.0.4 refused: the signed version is 1.0.2, not 1.0.4")},
        {"a trusted comment naming another file", "1.0.4",
         [&](const std::string& Zip) {
             Server->Serve(ArchivePath, Zip);
             Server->Serve(SignaturePath, Key.Sign(Zip, "version=1.0.4 file=Other.zip"));
         },
         Refused("update 1.0.4 refused: the signed file is Other.zip, not PlumeriaBridge.zip")},
        {"minisign's own trusted comment, naming no version", "1.0.4",
         [&](const std::string& Zip) {
             Server->Serve(ArchivePath, Zip);
             Server->Serve(SignaturePath,
                           Key.Sign(Zip, "timestamp:1700000000\tfile:PlumeriaBridge.zip"));
         },
         Refused("update 1.0.4 refused: the signature names no version")},
        {"a damaged .minisig", "1.0.4",
         [&](const std::string& Zip) {
             Server->Serve(ArchivePath, Zip);
             // Cut after its second line, as a transfer that broke off.
             const std::string Signature = Key.Sign(Zip, ReleaseComment("1.0.4"));
             Server->Serve(SignaturePath,
                           Signature.substr(0, Signature.find("\ntrusted comment: ") + 1));
         },
         Refused("update 1.0.4 refused: the signature file is damaged (no trusted comment "
                 "line)")},
        {"an error page instead of the .minisig", "1.0.4",
         [&](const std::string& Zip) {
             Server->Serve(ArchivePath, Zip);
             Server->Serve(SignaturePath, "<html>Moved</html>\n");
         },
         Refused("update 1.0.4 refused: the signature file is damaged (the first line is not "
                 "an untrusted comment)")},
        {"an older version, well signed", "1.0.2",
         [&](const std::string& Zip) { ServeSigned("1.0.2", Zip); },
         Refused("update 1.0.2 refused: older than the running 1.0.3")},
        {"an older version by numbers, not by text", "1.0.10",
         [&](const std::string& Zip) { ServeSigned("1.0.10", Zip); }, Installs},
        {"the same version written otherwise", "1.0.3.0",
         [&](const std::string& Zip) { ServeSigned("1.0.3.0", Zip); },
         Refused("update 1.0.3.0 refused: not newer than the running 1.0.3")},
        {"the site fails on the .minisig", "1.0.4",
         [&](const std::string& Zip) {
             Server->Serve(ArchivePath, Zip);
             Server->ServeStatus(SignaturePath, 500);
         },
         [&] {
             return std::vector<std::string>{"ERROR | update download failed: HTTP 500 for " +
                                             SignatureUrl()};
         }},
        {"a build without a key",
         "1.0.4",
         [&](const std::string& Zip) { ServeSigned("1.0.4", Zip); },
         {},
         [](TUpdateOptions& O) { O.PublicKey = ""; },
         "WARN | update check skipped: this build carries no update key"},
        {"a build without a key (blanks only)",
         "1.0.4",
         [&](const std::string& Zip) { ServeSigned("1.0.4", Zip); },
         {},
         [](TUpdateOptions& O) { O.PublicKey = " \r\n"; },
         "WARN | update check skipped: this build carries no update key"},
        {"a build key that cannot be read",
         "1.0.4",
         [&](const std::string& Zip) { ServeSigned("1.0.4", Zip); },
         {},
         [](TUpdateOptions& O) { O.PublicKey = "RWQ-not-a-key"; },
         "ERROR | update check skipped: this build's update key cannot be read (not the base64 "
         "text of a minisign public key)"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Title);
        Support::TTempDataFolder Journal;
        Server->Reset();
        fs::remove(Marker);
        Server->Serve(VersionPath, Case.Remote + "\r\n");
        Case.Serve(BuildZip({{UpdateExeName(), NewProgram, true}}));
        TUpdateOptions Adjusted = Options;
        if (Case.Adjust)
            Case.Adjust(Adjusted);
        // Every file the updater writes beside the executable goes through here.
        std::vector<fs::path> Written;
        Adjusted.WriteFile = [&Written](const fs::path& Path, std::span<const std::uint8_t> Data,
                                        std::string& Error) {
            Written.push_back(Path);
            return WriteNewFile(Path, Data, UpdateCopyChunk, Error);
        };

        bool MustEnd = false;
        {
            TReportWhenStarted NewProgramReports(Marker);
            MustEnd = CheckForUpdate(true, Adjusted);
        }
        std::vector<std::string> Lines = JournalLines();

        if (!Case.Refusal) {
            // No key to check with: not a word to the site, and one line that says why.
            EXPECT_EQ(Lines, std::vector<std::string>{Case.Skipped});
            EXPECT_TRUE(Server->Requests().empty());
            EXPECT_FALSE(MustEnd);
            EXPECT_TRUE(Written.empty());
            ExpectUntouched();
            continue;
        }
        std::vector<std::string> Expected = {
            "INFO | update check: " + VersionUrl(),
            "INFO | update: local=1.0.3 remote=" + Case.Remote,
        };
        const std::vector<std::string> Refusal = Case.Refusal();
        std::vector<std::string> Asked = {VersionPath, ArchivePath, SignaturePath};
        EXPECT_EQ(Server->Requests(), Asked);
        if (!Refusal.empty()) {
            Expected.insert(Expected.end(), Refusal.begin(), Refusal.end());
            EXPECT_EQ(Lines, Expected);
            EXPECT_FALSE(MustEnd);
            EXPECT_TRUE(Written.empty())
                << "written beside the executable: " << ::testing::PrintToString(Written);
            ExpectUntouched();
            EXPECT_EQ(Support::ListFolder(ExeDir.Path()),
                      std::vector<std::string>{UpdateExeName()});
            EXPECT_EQ(InstalledVersion(), "");
            EXPECT_EQ(Support::ListFolder(DataFolder()), std::vector<std::string>{"logs"});
            continue;
        }
        Expected.push_back("INFO | update: " + Case.Remote + " is signed by the maker's key");
        Expected.push_back("INFO | update: exe replaced (" + std::to_string(NewProgram.size()) +
                           " bytes)");
        Expected.push_back("INFO | update: launching new process");
        Expected.push_back("INFO | update: started well; installed version " + Case.Remote);
        Expected.push_back("INFO | update: the new exe reported a good start");
        std::sort(Expected.end() - 2, Expected.end());
        if (Lines.size() == Expected.size())
            // The new program's line and the old one's come from two processes: either order.
            std::sort(Lines.end() - 2, Lines.end());
        EXPECT_EQ(Lines, Expected);
        EXPECT_TRUE(MustEnd);
        EXPECT_EQ(ReadFileBytes(Exe), NewProgram);
        EXPECT_EQ(ReadFileBytes(BackupPath(Options)), "old program");
        EXPECT_TRUE(WaitForFile(Marker, 10000)) << "the new program did not run";
        EXPECT_EQ(InstalledVersion(), Case.Remote + "\r\n");
        // The next row starts from the old program again.
        fs::remove(BackupPath(Options));
        ExeDir.WriteFile(UpdateExeName(), "old program");
    }
}

TEST_F(UpdateServerTest, TheSameRemoteVersionIsInstalledOnce)
{
    // The archive's program still calls itself 1.0.3: without a guard every start would
    // install 1.0.4 again and restart, for ever.
    const fs::path Marker = ExeDir.Path() / "started.txt";
    Publish("1.0.4", BuildZip({{UpdateExeName(), MarkerProgram(Marker), true}}));
    {
        TReportWhenStarted NewProgramReports(Marker);
        EXPECT_TRUE(CheckForUpdate(true, Options));
    }
    RemovePreviousBackup(Options);
    fs::remove(Marker);

    fs::remove(LogFilePath());
    EXPECT_FALSE(CheckForUpdate(true, Options));
    EXPECT_EQ(JournalLines(),
              (std::vector<std::string>{
                  "INFO | update check: " + VersionUrl(),
                  "INFO | update: local=1.0.3 remote=1.0.4",
                  "WARN | update: remote version 1.0.4 was installed before and is not installed "
                  "again",
              }));
    EXPECT_EQ(Server->Requests(),
              (std::vector<std::string>{VersionPath, ArchivePath, SignaturePath, VersionPath}));

    // A version published later is installed as usual.
    Publish("1.0.5", BuildZip({{UpdateExeName(), MarkerProgram(Marker) + "# 1.0.5\n", true}}));
    TReportWhenStarted NewProgramReports(Marker);
    EXPECT_TRUE(CheckForUpdate(true, Options));
    EXPECT_EQ(Server->Requests().back(), SignaturePath);
    EXPECT_EQ(InstalledVersion(), "1.0.5\r\n");
}

TEST_F(UpdateTest, ExecutableMemberIsFoundByItsNameAfterBackslashOrColon)
{
    const std::string Member = UpdateExeName();
    // Lower-case name with an upper-case suffix: plumeriabridge.EXE on Windows.
    std::string Mixed = "plumeriabridge" + std::string(ExecutableSuffix());
    for (std::size_t I = std::string("plumeriabridge").size(); I < Mixed.size(); ++I)
        Mixed[I] = static_cast<char>(std::toupper(static_cast<unsigned char>(Mixed[I])));

    struct TCase
    {
        std::vector<Support::TZipMember> Members;
        std::string Expected; ///< content taken, empty when refused
    };
    const std::vector<TCase> Cases = {
        {{{Mixed, "deflated", true}}, "deflated"},
        {{{Mixed, "stored", false}}, "stored"},
        {{{"PLUMERIABRIDGE" + std::string(ExecutableSuffix()), "upper", true}}, "upper"},
        {{{"readme.txt", "r", true}, {Member, "second", true}}, "second"},
        {{{"dist\\" + Mixed, "backslash folder", true}}, "backslash folder"},
        {{{"C:" + Member, "drive", true}}, "drive"},
        {{{"a\\b:c\\" + Member, "last separator", true}}, "last separator"},
        {{{Member, "first", true}, {Mixed, "second", true}}, "first"},
        {{{"bin/" + Mixed, "slash folder", true}}, ""},
        {{{"bin/" + Member, "slash folder", true}, {"dist/x", "y", true}}, ""},
        {{{"x" + Member, "prefixed", true}}, ""},
        {{{Member + ".bak", "suffixed", true}}, ""},
        {{{Member + "\\", "folder named like it", true}}, ""},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Members.front().Name);
        Support::TTempDataFolder Journal;
        TByteStream Out = {1};
        const bool Found = ExtractExe(Bytes(BuildZip(Case.Members)), Out);
        EXPECT_EQ(Found, !Case.Expected.empty());
        EXPECT_TRUE(Out == Bytes(Case.Expected));
        if (Case.Expected.empty()) {
            EXPECT_EQ(JournalLines(),
                      std::vector<std::string>{"ERROR | update: zip has no " + Member});
        } else {
            EXPECT_EQ(ReadFileBytes(LogFilePath()), "");
        }
    }
}

TEST_F(UpdateServerTest, RedirectionsToHttpsAreFollowed)
{
    Server->ServeRedirect(VersionPath, "/elsewhere/ver.txt");
    Server->Serve("/elsewhere/ver.txt", "1.0.3\r\n");
    EXPECT_FALSE(CheckForUpdate(true, Options));
    EXPECT_EQ(JournalLines().back(), "INFO | update: already current");
    EXPECT_EQ(Server->Requests(), (std::vector<std::string>{VersionPath, "/elsewhere/ver.txt"}));
}

TEST_F(UpdateServerTest, RedirectionsNotFollowedAreFailures)
{
    struct TCase
    {
        const char* Title;
        std::function<void()> Serve;
        std::string Entry; ///< what the failure entry starts with
    };
    const std::vector<TCase> Cases = {
        {"a redirection without a target", [&] { Server->ServeStatus(VersionPath, 302); },
         "INFO | update check failed: HTTP 302 redirection not followed"},
        {"a redirection from https to http",
         [&] { Server->ServeRedirect(VersionPath, "http://127.0.0.1:9/ver.txt"); },
         "INFO | update check failed: "},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Title);
        Support::TTempDataFolder Journal;
        Server->Reset();
        Case.Serve();
        EXPECT_FALSE(CheckForUpdate(true, Options));
        const auto Lines = JournalLines();
        ASSERT_EQ(Lines.size(), 2u);
        EXPECT_TRUE(Lines[1].starts_with(Case.Entry)) << Lines[1];
        EXPECT_GT(Lines[1].size(), std::string("INFO | update check failed: ").size());
        EXPECT_EQ(Server->Requests(), std::vector<std::string>{VersionPath});
        ExpectUntouched();
    }
}

TEST_F(UpdateServerTest, HttpGetReadsWholeBodiesAndReportsFailures)
{
    const std::string Big = std::string(3 * 8192 + 1, 'a') + std::string(100000, 'b');
    Server->Serve("/big.bin", Big);
    TByteStream Stream = Bytes("stale content");
    EXPECT_EQ(HttpGet(Server->BaseUrl() + "/big.bin", Stream, 15000, Options), Big.size());
    EXPECT_TRUE(Stream == Bytes(Big));

    Server->Serve("/empty", "");
    EXPECT_EQ(HttpGet(Server->BaseUrl() + "/empty", Stream, 15000, Options), 0u);
    EXPECT_TRUE(Stream.empty());

    Server->ServeStatus("/gone", 410);
    try {
        HttpGet(Server->BaseUrl() + "/gone", Stream, 15000, Options);
        ADD_FAILURE() << "a 410 must fail";
    } catch (const TUpdateError& Error) {
        EXPECT_EQ(std::string(Error.what()), "HTTP 410 for " + Server->BaseUrl() + "/gone");
    }

    // Only https is spoken: a plain address is refused before any connection.
    Server->Serve("/plain", "1.0.4");
    const std::string Plain = "http" + Server->BaseUrl().substr(5) + "/plain";
    EXPECT_THROW(HttpGet(Plain, Stream, 1000, Options), TUpdateError);
    EXPECT_EQ(Server->Requests().back(), "/gone");
}

TEST_F(UpdateServerTest, StalledResponseEndsAtTheTimeOut)
{
    Server->ServeStall("/stall", 30);
    TByteStream Stream;
    const auto Start = std::chrono::steady_clock::now();
    EXPECT_THROW(HttpGet(Server->BaseUrl() + "/stall", Stream, 1000, Options), TUpdateError);
    // Not a speed check: only that the wait ended long before the server would have answered.
    EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(20));
}

/// This process plays the running program, with its locks in a session folder of its own.
class UpdateLocksTest : public UpdateServerTest
{
protected:
    void SetUp() override
    {
        UpdateServerTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(AcquireSingleInstance());
        ASSERT_EQ(AcquireDataFolderLock(DataFolder(), 0), TFolderLockResult::flTaken);
    }
    void TearDown() override
    {
        ReleaseDataFolderLock();
        ReleaseSingleInstance();
    }

    /// Another process cannot take the lock file `Lock` (this one holds it).
    static bool HeldForReal(const fs::path& Lock)
    {
        return Support::RunProcess("/usr/bin/flock", {"-n", Lock.string(), "true"}, 10000)
                   .ExitCode == 1;
    }

    Support::TTempDir Runtime;
    Support::TScopedEnv RuntimeDir{"XDG_RUNTIME_DIR", Runtime.Path().string()};
};

TEST_F(UpdateLocksTest, NewProgramThatDoesNotStartWellIsUndoneAndTheOldOneRunsOn)
{
    struct TCase
    {
        const char* Title;
        std::string Program;
        std::string Failure; ///< the entry between the launch and the restore
    };
    const std::vector<TCase> Cases = {
        // Written and in place, but not something the system can start.
        {"not a program", "not a program", "ERROR | update: failed to start the new exe"},
        // Starts, but dies before it could report, as one missing a library does.
        {"ends at once", "#!/bin/sh\nexit 1\n",
         "ERROR | update: the new exe ended before it reported a good start"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Title);
        fs::remove(LogFilePath());
        Server->Reset();
        Publish("1.0.4", BuildZip({{UpdateExeName(), Case.Program, true}}));
        EXPECT_FALSE(CheckForUpdate(true, Options));
        const auto Entries = JournalLines();
        ASSERT_GE(Entries.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(Entries.end() - 3, Entries.end()),
                  (std::vector<std::string>{
                      "INFO | update: launching new process",
                      Case.Failure,
                      "ERROR | update: previous exe restored; running on",
                  }));
        ExpectUntouched();
        EXPECT_EQ(Support::ListFolder(ExeDir.Path()), std::vector<std::string>{UpdateExeName()});
        EXPECT_EQ(InstalledVersion(), "") << "a version that never ran was recorded";
        EXPECT_EQ(Support::ListFolder(Data.DataDir()),
                  (std::vector<std::string>{"logs", "watch.lock"}));
        EXPECT_TRUE(SingleInstanceHeld());
        EXPECT_EQ(HeldDataFolderLock(), DataFolder());
#ifndef _WIN32
        EXPECT_TRUE(HeldForReal(Runtime.Path() / "PlumeriaBridge.lock"));
        EXPECT_TRUE(HeldForReal(Data.DataDir() / "watch.lock"));
#endif
    }
}

TEST_F(UpdateLocksTest, SilentNewProgramIsUndoneAndALockTakenMeanwhileIsReportedLost)
{
    // The new program takes the data folder's watch lock while the old one has let it go, and
    // never reports: the old one puts itself back but must not watch beside it.
    const fs::path PidFile = ExeDir.Path() / "new.pid";
    const std::string Program = "#!/bin/sh\nexec 9<'" + (Data.DataDir() / "watch.lock").string() +
                                "'\n/usr/bin/flock -n 9 || exit 1\necho $$ > '" + PidFile.string() +
                                "'\nexec sleep 60\n";
    Options.StartReportWaitMs = 2000;
    Publish("1.0.4", BuildZip({{UpdateExeName(), Program, true}}));
    EXPECT_FALSE(CheckForUpdate(true, Options));
    ASSERT_TRUE(WaitForFile(PidFile, 1000));
    const std::string NewPid = ReadFileBytes(PidFile);

    const auto Entries = JournalLines();
    ASSERT_GE(Entries.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(Entries.end() - 4, Entries.end()),
              (std::vector<std::string>{
                  "INFO | update: launching new process",
                  "ERROR | update: the new exe did not report a good start within 2 s",
                  "ERROR | update: previous exe restored; running on",
                  "ERROR | update: cannot take the watch lock again: another program is watching "
                  "with the data folder " +
                      PathToUtf8(Data.DataDir()) + "; this one does not watch",
              }));
    EXPECT_EQ(ReadFileBytes(Exe), "old program");
    EXPECT_FALSE(fs::exists(BackupPath(Options)));
    EXPECT_EQ(InstalledVersion(), "");
    EXPECT_TRUE(SingleInstanceHeld());
    EXPECT_TRUE(HeldDataFolderLock().empty());
    // Late words from the silent program find nothing to report.
    ReportStartedWell();
    EXPECT_EQ(InstalledVersion(), "");

    const auto Killed = Support::RunProcess("/bin/kill", {Trim(NewPid)}, 10000);
    EXPECT_EQ(Killed.ExitCode, 0) << NewPid << Killed.Err;
}

TEST_F(UpdateTest, ReplaceExeKeepsTheOldFileAsBackup)
{
    const TByteStream NewData = Bytes(std::string(3 * 1048576 + 3, 'n'));
    ExeDir.WriteFile(BackupPath(Options).filename().string(), "older backup");
    ASSERT_TRUE(ReplaceExe(Exe, NewData, Options));
    EXPECT_TRUE(Bytes(ReadFileBytes(Exe)) == NewData);
    EXPECT_TRUE(HasRunBits(Exe));
    EXPECT_EQ(ReadFileBytes(BackupPath(Options)), "old program");
    EXPECT_EQ(JournalLines(), std::vector<std::string>{"INFO | update: exe replaced (" +
                                                       std::to_string(NewData.size()) + " bytes)"});
}

TEST_F(UpdateTest, RenameThatKeepsFailingIsRetriedFiveTimes)
{
    int Calls = 0;
    Options.RenameFile = [&](const fs::path&, const fs::path&, std::string& Error) {
        ++Calls;
        Error = "in use";
        return false;
    };
    const auto Start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ReplaceExe(Exe, Bytes("new"), Options));
    const auto Elapsed = std::chrono::steady_clock::now() - Start;
    EXPECT_EQ(Calls, 5);
    EXPECT_EQ(JournalLines(), (std::vector<std::string>{
                                  "INFO | update: rename busy, retry 1/5",
                                  "INFO | update: rename busy, retry 2/5",
                                  "INFO | update: rename busy, retry 3/5",
                                  "INFO | update: rename busy, retry 4/5",
                                  "INFO | update: rename busy, retry 5/5",
                                  "ERROR | update: cannot rename running exe",
                              }));
    // Five pauses of 500 ms, the last one included.
    EXPECT_GE(Elapsed, std::chrono::milliseconds(2500));
    ExpectUntouched();
    EXPECT_EQ(Support::ListFolder(ExeDir.Path()), std::vector<std::string>{UpdateExeName()});
}

TEST_F(UpdateTest, RenameThatSucceedsOnARetryGoesOn)
{
    int Calls = 0;
    Options.RenameFile = [&](const fs::path& From, const fs::path& To, std::string& Error) {
        if (++Calls <= 2) {
            Error = "in use";
            return false;
        }
        fs::rename(From, To);
        return true;
    };
    EXPECT_TRUE(ReplaceExe(Exe, Bytes("new"), Options));
    EXPECT_EQ(JournalLines(), (std::vector<std::string>{
                                  "INFO | update: rename busy, retry 1/5",
                                  "INFO | update: rename busy, retry 2/5",
                                  "INFO | update: exe replaced (3 bytes)",
                              }));
    EXPECT_EQ(ReadFileBytes(Exe), "new");
    EXPECT_EQ(ReadFileBytes(BackupPath(Options)), "old program");
}

TEST_F(UpdateTest, BackupThatCannotBeDeletedBlocksTheRename)
{
    // A folder with content under the backup's name: it can be neither deleted nor replaced.
    ExeDir.WriteFile(BackupPath(Options).filename().string() + "/keep.txt", "keep");
    EXPECT_FALSE(ReplaceExe(Exe, Bytes("new"), Options));
    const auto Entries = JournalLines();
    ASSERT_EQ(Entries.size(), 7u);
    EXPECT_EQ(Entries[0].rfind("INFO | update: cannot delete old backup: ", 0), 0u) << Entries[0];
    EXPECT_GT(Entries[0].size(), std::string("INFO | update: cannot delete old backup: ").size());
    EXPECT_EQ(Entries[5], "INFO | update: rename busy, retry 5/5");
    EXPECT_EQ(Entries[6], "ERROR | update: cannot rename running exe");
    EXPECT_EQ(ReadFileBytes(Exe), "old program");
    EXPECT_EQ(ReadFileBytes(BackupPath(Options) / "keep.txt"), "keep");
}

TEST_F(UpdateTest, FailedWritePutsTheOldExecutableBack)
{
    Options.WriteFile = [](const fs::path& Path, std::span<const std::uint8_t> Data,
                           std::string& Error) {
        // Half of the file reaches the disk, then the disk is full.
        std::ofstream(Path, std::ios::binary)
            .write(reinterpret_cast<const char*>(Data.data()),
                   static_cast<std::streamsize>(Data.size() / 2));
        Error = "No space left on device";
        return false;
    };
    EXPECT_FALSE(ReplaceExe(Exe, Bytes("a new program"), Options));
    EXPECT_EQ(JournalLines(), std::vector<std::string>{
                                  "ERROR | update: write new exe failed: No space left on device"});
    ExpectUntouched();
    EXPECT_EQ(Support::ListFolder(ExeDir.Path()), std::vector<std::string>{UpdateExeName()});
}

TEST_F(UpdateTest, NewFileMissingAfterWritePutsTheOldExecutableBack)
{
    Options.WriteFile = [](const fs::path&, std::span<const std::uint8_t>, std::string&) {
        return true;
    };
    EXPECT_FALSE(ReplaceExe(Exe, Bytes("a new program"), Options));
    EXPECT_EQ(JournalLines(),
              std::vector<std::string>{"ERROR | update: new exe is missing after write"});
    ExpectUntouched();
}

TEST_F(UpdateTest, RealWriteFailureIsReportedWithTheSystemsMessage)
{
    // The new program's own name is taken by a folder that cannot be removed.
    ExeDir.WriteFile(NewExePath(Options).filename().string() + "/keep.txt", "keep");
    EXPECT_FALSE(ReplaceExe(Exe, Bytes("new"), Options));
    const auto Entries = JournalLines();
    ASSERT_EQ(Entries.size(), 1u);
    const std::string Prefix = "ERROR | update: write new exe failed: ";
    EXPECT_EQ(Entries[0].rfind(Prefix, 0), 0u) << Entries[0];
    EXPECT_GT(Entries[0].size(), Prefix.size());
    ExpectUntouched();
}

TEST_F(UpdateTest, KilledWhileWritingTheNewProgramLeavesTheOldOneWhole)
{
    // The process dies part-way through writing: nothing after the write runs. The old program
    // must still be there, whole and runnable, and the next start clears the half-written file.
    ExeDir.WriteFile(UpdateExeName(), "#!/bin/sh\nexit 0\n");
    fs::permissions(Exe, fs::perms::owner_all);
    struct TKilled
    {
    };
    Options.WriteFile = [&](const fs::path& Path, std::span<const std::uint8_t> Data,
                            std::string&) -> bool {
        EXPECT_NE(Path, Exe) << "the new program is written over the running one";
        EXPECT_FALSE(fs::exists(BackupPath(Options))) << "the old program left its name first";
        std::ofstream(Path, std::ios::binary)
            .write(reinterpret_cast<const char*>(Data.data()),
                   static_cast<std::streamsize>(Data.size() / 2));
        throw TKilled{};
    };
    EXPECT_THROW(ReplaceExe(Exe, Bytes("a new program, written only half"), Options), TKilled);

    EXPECT_EQ(ReadFileBytes(Exe), "#!/bin/sh\nexit 0\n");
    EXPECT_FALSE(fs::exists(BackupPath(Options)));
#ifndef _WIN32
    EXPECT_EQ(Support::RunProcess(Exe, {}, 10000).ExitCode, 0);
#endif
    ASSERT_TRUE(fs::exists(NewExePath(Options)));

    RemovePreviousBackup(Options);
    EXPECT_EQ(Support::ListFolder(ExeDir.Path()), std::vector<std::string>{UpdateExeName()});
    EXPECT_EQ(JournalLines(), std::vector<std::string>{"INFO | removed an unfinished new exe: " +
                                                       PathToUtf8(NewExePath(Options))});
}

TEST_F(UpdateTest, BackupStaysUntilTheNewProgramHasRunWell)
{
    const fs::path Backup = BackupPath(Options);
    const fs::path Pending = Data.DataDir() / "update-pending.txt";
    ExeDir.WriteFile(Backup.filename().string(), "old program");
    fs::create_directories(Data.DataDir());
    std::ofstream(Pending, std::ios::binary) << "1.0.4\r\n";

    // The new program's first start: the old one waits for its word, the backup is its way back.
    RemovePreviousBackup(Options);
    EXPECT_EQ(ReadFileBytes(Backup), "old program");
    ReportStartedWell();
    EXPECT_FALSE(fs::exists(Pending));
    EXPECT_EQ(ReadFileBytes(Data.DataDir() / "update-started.txt"), "1.0.4\r\n");
    EXPECT_EQ(InstalledVersion(), "1.0.4\r\n");

    // Its next start: it has run well, the backup goes.
    fs::remove(Data.DataDir() / "update-started.txt");
    RemovePreviousBackup(Options);
    EXPECT_FALSE(fs::exists(Backup));
    EXPECT_EQ(JournalLines(), (std::vector<std::string>{
                                  "INFO | update: started well; installed version 1.0.4",
                                  "INFO | removed previous exe backup",
                              }));

    // A start that no update waits for reports nothing.
    ReportStartedWell();
    EXPECT_EQ(Support::ListFolder(Data.DataDir()),
              (std::vector<std::string>{"logs", "update-installed.txt"}));
}

TEST_F(UpdateTest, PreviousBackupIsRemovedAtStart)
{
    RemovePreviousBackup(Options);
    EXPECT_EQ(ReadFileBytes(LogFilePath()), "");

    ExeDir.WriteFile(BackupPath(Options).filename().string(), "backup");
    RemovePreviousBackup(Options);
    EXPECT_FALSE(fs::exists(BackupPath(Options)));
    EXPECT_EQ(JournalLines(), std::vector<std::string>{"INFO | removed previous exe backup"});
    EXPECT_EQ(ReadFileBytes(Exe), "old program");
}

TEST_F(UpdateTest, BackupThatCannotBeDeletedAtStartIsJournalled)
{
    ExeDir.WriteFile(BackupPath(Options).filename().string() + "/keep.txt", "keep");
    RemovePreviousBackup(Options);
    const auto Entries = JournalLines();
    ASSERT_EQ(Entries.size(), 1u);
    const std::string Prefix = "INFO | cannot delete previous exe backup: ";
    EXPECT_EQ(Entries[0].rfind(Prefix, 0), 0u) << Entries[0];
    EXPECT_GT(Entries[0].size(), Prefix.size());
}

TEST(UpdateNamesTest, BackupAndAddresses)
{
    const std::string Suffix(ExecutableSuffix());
    const fs::path Folder = fs::path("/opt") / "tools";
    struct TCase
    {
        std::string Exe;
        std::string Backup;
    };
    const std::vector<TCase> Cases = {
        {"PlumeriaBridge" + Suffix, "PlumeriaBridge.old" + Suffix},
        {"Other" + Suffix, "Other.old" + Suffix},
        // An executable already named like a backup must not be its own backup.
        {"Tool.old" + Suffix, "Tool.old.old" + Suffix},
    };
    for (const auto& Case : Cases) {
        TUpdateOptions Options;
        Options.ExePath = Folder / Case.Exe;
        EXPECT_EQ(BackupPath(Options), Folder / Case.Backup);
    }
    EXPECT_EQ(UpdateExeName(), "PlumeriaBridge" + Suffix);

    EXPECT_EQ(UpdateUrl("https://site.example/", "/download/plumeriabridge/ver.txt"),
              "https://site.example/download/plumeriabridge/ver.txt");
    EXPECT_EQ(UpdateUrl("https://site.example", "download/x.zip"),
              "https://site.example/download/x.zip");
    EXPECT_EQ(UpdateUrl("https://site.example/base//", "/a"), "https://site.example/base/a");
    // The build's own site address and update key.
    EXPECT_EQ(TUpdateOptions().SiteUrl, PLUMERIA_SITE_URL);
    EXPECT_EQ(UpdateBuiltInKey(), PLUMERIA_UPDATE_KEY_BUILT_IN);
    EXPECT_EQ(TUpdateOptions().PublicKey, PLUMERIA_UPDATE_KEY_BUILT_IN);
    EXPECT_EQ(UpdateUrl("https://site.example/", UpdateSignaturePath),
              "https://site.example/download/plumeriabridge/PlumeriaBridge.zip.minisig");
}

TEST(UpdateVersionsTest, DottedNumbersCompareAsNumbers)
{
    struct TCase
    {
        const char* A;
        const char* B;
        std::optional<int> Order;
    };
    const std::vector<TCase> Cases = {
        {"1.0.4", "1.0.3", 1},
        {"1.0.3", "1.0.4", -1},
        {"1.0.3", "1.0.3", 0},
        {"1.0.10", "1.0.9", 1},
        {"1.0.9", "1.0.10", -1},
        {"2", "1.99.99", 1},
        {"1.0", "1.0.0", 0},
        {"1.0.3.1", "1.0.3", 1},
        {"1.0.03", "1.0.3", 0},
        {"1.0.0003", "1.0.12", -1},
        {"1.0.99999999999999999999999", "1.0.99999999999999999999998", 1},
        {"1.0.3-beta", "1.0.3", std::nullopt},
        {"v1.0.4", "1.0.3", std::nullopt},
        {"1..4", "1.0.3", std::nullopt},
        {"1.0.4.", "1.0.3", std::nullopt},
        {".1", "1.0.3", std::nullopt},
        {"", "1.0.3", std::nullopt},
        {"1.0.4", "beta", std::nullopt},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(std::string(Case.A) + " vs " + Case.B);
        EXPECT_EQ(CompareDottedVersions(Case.A, Case.B), Case.Order);
    }
}

TEST(UpdateNamesTest, StartingANonexistentProgramIsJournalled)
{
    Support::TTempDataFolder Data;
    Support::TTempDir Dir;
    EXPECT_FALSE(StartNewExe(Dir.Path() / "missing"));
    EXPECT_EQ(JournalLines(),
              std::vector<std::string>{"ERROR | update: failed to start the new exe"});
}

} // namespace
} // namespace Plumeria
