// The minisign signature check on its own: signatures made in the test with a throw-away key
// (libsodium, as minisign makes them) and, where the minisign tool is installed, by the tool
// itself, both ways round, so that what the maker's `minisign -S` writes is what the program
// accepts. Damaged files, other keys and changed bytes are refused with the reason.

#include "core/Update/Minisign.h"

#include "support/MinisignSigner.h"
#include "support/RunProcess.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace Plumeria {
namespace {

namespace fs = std::filesystem;
namespace Support = Plumeria::Test;
using Support::TMinisignTestKey;

std::span<const std::uint8_t> AsBytes(const std::string& Text)
{
    return {reinterpret_cast<const std::uint8_t*>(Text.data()), Text.size()};
}

/// The lines of a signature file, without their line ends.
std::vector<std::string> SplitLines(const std::string& Text)
{
    std::vector<std::string> Lines;
    std::size_t At = 0;
    while (At < Text.size()) {
        const std::size_t End = Text.find('\n', At);
        Lines.push_back(Text.substr(At, End - At));
        At = End == std::string::npos ? Text.size() : End + 1;
    }
    return Lines;
}

std::string JoinLines(const std::vector<std::string>& Lines, const std::string& End = "\n")
{
    std::string Text;
    for (const auto& Line : Lines)
        Text += Line + End;
    return Text;
}

/// `Line` of `Signature` with `Edit` applied to its decoded bytes, encoded again.
std::string EditDecodedLine(const std::string& Signature, std::size_t Line,
                            const std::function<void(std::string&)>& Edit)
{
    auto Lines = SplitLines(Signature);
    std::string Raw(Lines.at(Line).size(), '\0');
    std::size_t Length = 0;
    sodium_base642bin(reinterpret_cast<unsigned char*>(Raw.data()), Raw.size(), Lines[Line].data(),
                      Lines[Line].size(), nullptr, &Length, nullptr,
                      sodium_base64_VARIANT_ORIGINAL);
    Raw.resize(Length);
    Edit(Raw);
    Lines[Line] = TMinisignTestKey::Base64(Raw);
    return JoinLines(Lines);
}

std::string ReplaceLine(const std::string& Signature, std::size_t Line, const std::string& Text)
{
    auto Lines = SplitLines(Signature);
    Lines.at(Line) = Text;
    return JoinLines(Lines);
}

const std::string Archive = "PK\x03\x04 an archive, byte for byte";
const std::string Comment = "version=1.0.4 file=PlumeriaBridge.zip";

struct TVerifyCase
{
    const char* Title;
    /// The signature file, given the maker's key and another.
    std::function<std::string(const TMinisignTestKey& Maker, const TMinisignTestKey& Other)>
        Signature;
    TMinisignCheck Expected;
    std::string Detail = {};    ///< for a damaged file: what is wrong
    std::string Data = Archive; ///< what the signature is checked for
};

TEST(MinisignTest, SignaturesAreCheckedAsMinisignChecksThem)
{
    const TMinisignTestKey Maker;
    const TMinisignTestKey Other;
    const std::vector<TVerifyCase> Cases = {
        {"prehashed (ED), minisign's default",
         [](auto& M, auto&) { return M.Sign(Archive, Comment); }, TMinisignCheck::mcGood},
        {"legacy (Ed)", [](auto& M, auto&) { return M.Sign(Archive, Comment, false); },
         TMinisignCheck::mcGood},
        {"CR LF line ends",
         [](auto& M, auto&) { return JoinLines(SplitLines(M.Sign(Archive, Comment)), "\r\n"); },
         TMinisignCheck::mcGood},
        {"no line end after the last line",
         [](auto& M, auto&) {
             std::string Text = M.Sign(Archive, Comment);
             Text.pop_back();
             return Text;
         },
         TMinisignCheck::mcGood},
        {"lines after the fourth are ignored, as minisign ignores them",
         [](auto& M, auto&) { return M.Sign(Archive, Comment) + "anything\n"; },
         TMinisignCheck::mcGood},
        {"an empty file signed", [](auto& M, auto&) { return M.Sign("", Comment); },
         TMinisignCheck::mcGood, "", ""},
        {"one byte of the data changed (ED)",
         [](auto& M, auto&) {
             std::string Changed = Archive;
             Changed[10] ^= 1;
             return M.Sign(Changed, Comment);
         },
         TMinisignCheck::mcBadSignature},
        {"one byte of the data changed (Ed)",
         [](auto& M, auto&) { return M.Sign(Archive + "x", Comment, false); },
         TMinisignCheck::mcBadSignature},
        {"signed by another key", [](auto&, auto& O) { return O.Sign(Archive, Comment); },
         TMinisignCheck::mcOtherKey},
        {"another key under the maker's key id",
         [](auto& M, auto&) { return TMinisignTestKey::WithIdOf(M).Sign(Archive, Comment); },
         TMinisignCheck::mcBadSignature},
        {"prehashed signature relabelled as legacy",
         [](auto& M, auto&) {
             return EditDecodedLine(M.Sign(Archive, Comment), 1,
                                    [](std::string& Raw) { Raw[1] = 'd'; });
         },
         TMinisignCheck::mcBadSignature},
        {"a signature byte changed",
         [](auto& M, auto&) {
             return EditDecodedLine(M.Sign(Archive, Comment), 1,
                                    [](std::string& Raw) { Raw[40] ^= 0x20; });
         },
         TMinisignCheck::mcBadSignature},
        {"the trusted comment changed",
         [](auto& M, auto&) {
             return ReplaceLine(M.Sign(Archive, Comment), 2,
                                "trusted comment: version=9.9.9 file=PlumeriaBridge.zip");
         },
         TMinisignCheck::mcBadTrustedComment},
        {"the global signature of another comment",
         [](auto& M, auto&) {
             const auto Real = SplitLines(M.Sign(Archive, Comment));
             const auto Forged = SplitLines(M.Sign(Archive, "version=9.9.9"));
             return JoinLines({Real[0], Real[1], Real[2], Forged[3]});
         },
         TMinisignCheck::mcBadTrustedComment},
        {"the untrusted comment changed (it is not signed)",
         [](auto& M, auto&) {
             return ReplaceLine(M.Sign(Archive, Comment), 0, "untrusted comment: anything");
         },
         TMinisignCheck::mcGood},
        {"empty file", [](auto&, auto&) { return std::string(); }, TMinisignCheck::mcDamaged,
         "the file is empty"},
        {"an HTML page",
         [](auto&, auto&) { return std::string("<html><body>Not found</body></html>\n"); },
         TMinisignCheck::mcDamaged, "the first line is not an untrusted comment"},
        {"the first line only",
         [](auto& M, auto&) { return SplitLines(M.Sign(Archive, Comment))[0] + "\n"; },
         TMinisignCheck::mcDamaged, "no signature line"},
        {"cut after the signature line",
         [](auto& M, auto&) {
             const auto Lines = SplitLines(M.Sign(Archive, Comment));
             return JoinLines({Lines[0], Lines[1]});
         },
         TMinisignCheck::mcDamaged, "no trusted comment line"},
        {"cut after the trusted comment",
         [](auto& M, auto&) {
             const auto Lines = SplitLines(M.Sign(Archive, Comment));
             return JoinLines({Lines[0], Lines[1], Lines[2]});
         },
         TMinisignCheck::mcDamaged, "no global signature line"},
        {"the signature line cut short",
         [](auto& M, auto&) {
             const auto Lines = SplitLines(M.Sign(Archive, Comment));
             return ReplaceLine(M.Sign(Archive, Comment), 1, Lines[1].substr(0, 96));
         },
         TMinisignCheck::mcDamaged, "the second line is not the base64 text of a signature"},
        {"the signature line with a space in it",
         [](auto& M, auto&) {
             auto Lines = SplitLines(M.Sign(Archive, Comment));
             Lines[1].insert(20, " ");
             return JoinLines(Lines);
         },
         TMinisignCheck::mcDamaged, "the second line is not the base64 text of a signature"},
        {"the global signature cut short",
         [](auto& M, auto&) {
             const auto Lines = SplitLines(M.Sign(Archive, Comment));
             return ReplaceLine(M.Sign(Archive, Comment), 3, Lines[3].substr(0, 84));
         },
         TMinisignCheck::mcDamaged, "the fourth line is not the base64 text of a global signature"},
        {"an unknown algorithm",
         [](auto& M, auto&) {
             return EditDecodedLine(M.Sign(Archive, Comment), 1,
                                    [](std::string& Raw) { Raw[1] = 'X'; });
         },
         TMinisignCheck::mcDamaged, "an unknown signature algorithm"},
        {"the trusted comment line without its prefix",
         [](auto& M, auto&) { return ReplaceLine(M.Sign(Archive, Comment), 2, Comment); },
         TMinisignCheck::mcDamaged, "no trusted comment line"},
        {"a carriage return inside the trusted comment",
         [](auto& M, auto&) { return M.Sign(Archive, "version=1.0.4\rfile=x"); },
         TMinisignCheck::mcDamaged, "a comment line holds a carriage return"},
        {"a NUL byte",
         [](auto& M, auto&) { return M.Sign(Archive, std::string("version=1.0.4\0x", 15)); },
         TMinisignCheck::mcDamaged, "the file holds a NUL byte"},
        {"far too long", [](auto& M, auto&) { return M.Sign(Archive, std::string(20000, 'c')); },
         TMinisignCheck::mcDamaged},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Title);
        const std::string Signature = Case.Signature(Maker, Other);
        const TMinisignVerdict Verdict =
            VerifyMinisign(AsBytes(Case.Data), AsBytes(Signature), Maker.PublicKeyLine());
        EXPECT_EQ(Verdict.Result, Case.Expected) << Verdict.Detail;
        if (Case.Expected == TMinisignCheck::mcGood) {
            EXPECT_EQ(Verdict.TrustedComment, Comment);
        } else {
            EXPECT_EQ(Verdict.TrustedComment, "") << "a refused signature gave its comment";
        }
        if (!Case.Detail.empty()) {
            EXPECT_EQ(Verdict.Detail, Case.Detail);
        }
        if (Case.Expected == TMinisignCheck::mcDamaged) {
            EXPECT_FALSE(Verdict.Detail.empty());
        }
    }
}

TEST(MinisignTest, PublicKeysAreReadFromTheLineOrTheWholeFile)
{
    const TMinisignTestKey Maker;
    const std::string Signature = Maker.Sign(Archive, Comment);
    const std::string Line = Maker.PublicKeyLine();
    struct TCase
    {
        const char* Title;
        std::string Key;
        TMinisignCheck Expected;
    };
    const std::vector<TCase> Cases = {
        {"the base64 line", Line, TMinisignCheck::mcGood},
        {"the line with spaces and a line end", "  " + Line + "\r\n", TMinisignCheck::mcGood},
        {"the whole minisign.pub", Maker.PublicKeyFile(), TMinisignCheck::mcGood},
        {"the whole minisign.pub with CR LF",
         "untrusted comment: minisign public key\r\n" + Line + "\r\n", TMinisignCheck::mcGood},
        {"empty", "", TMinisignCheck::mcUnreadableKey},
        {"one character short", Line.substr(1), TMinisignCheck::mcUnreadableKey},
        {"a signature line instead of a key", SplitLines(Signature)[1],
         TMinisignCheck::mcUnreadableKey},
        {"no comment before the key line", "minisign public key\n" + Line,
         TMinisignCheck::mcUnreadableKey},
        {"a third line", Maker.PublicKeyFile() + Line + "\n", TMinisignCheck::mcUnreadableKey},
        {"not an Ed25519 key", TMinisignTestKey::Base64("Ex" + std::string(40, 'k')),
         TMinisignCheck::mcUnreadableKey},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Title);
        const TMinisignVerdict Verdict =
            VerifyMinisign(AsBytes(Archive), AsBytes(Signature), Case.Key);
        EXPECT_EQ(Verdict.Result, Case.Expected) << Verdict.Detail;
        std::string Error;
        EXPECT_EQ(ReadMinisignPublicKey(Case.Key, Error).has_value(),
                  Case.Expected == TMinisignCheck::mcGood);
        EXPECT_EQ(Error.empty(), Case.Expected == TMinisignCheck::mcGood) << Error;
    }
}

/// The minisign tool of the build machine, with a key pair it made (no password) in a folder of
/// its own.
class MinisignToolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
#ifdef _WIN32
        GTEST_SKIP() << "the minisign tool is the build machine's; a Windows program cannot start "
                        "it";
#else
        if (std::string(PLUMERIA_MINISIGN).empty())
            GTEST_SKIP() << "the minisign tool is not installed here (Debian package minisign)";
#endif
        const auto Made = Run({"-G", "-W", "-p", (Dir.Path() / "maker.pub").string(), "-s",
                               (Dir.Path() / "maker.key").string()});
        ASSERT_EQ(Made.ExitCode, 0) << Made.Out << Made.Err;
        PublicFile = Support::ReadFileBytes(Dir.Path() / "maker.pub");
    }

    static Support::TProcessResult Run(const std::vector<std::string>& Args)
    {
        return Support::RunProcess(PLUMERIA_MINISIGN, Args, 60000);
    }

    Support::TTempDir Dir;
    std::string PublicFile;
};

TEST_F(MinisignToolTest, WhatTheToolSignsIsAcceptedAndChangesAreNot)
{
    struct TCase
    {
        const char* Title;
        std::vector<std::string> Options; ///< beside -S -s KEY -m FILE
        std::string Comment;              ///< the trusted comment expected
        bool ChangeAByte;
        TMinisignCheck Expected;
    };
    const std::vector<TCase> Cases = {
        {"prehashed, the default", {"-t", Comment}, Comment, false, TMinisignCheck::mcGood},
        {"legacy", {"-l", "-t", Comment}, Comment, false, TMinisignCheck::mcGood},
        {"its own trusted comment", {}, "", false, TMinisignCheck::mcGood},
        {"prehashed, a byte changed after signing",
         {"-t", Comment},
         Comment,
         true,
         TMinisignCheck::mcBadSignature},
        {"legacy, a byte changed after signing",
         {"-l", "-t", Comment},
         Comment,
         true,
         TMinisignCheck::mcBadSignature},
    };
    const fs::path File = Dir.WriteFile("PlumeriaBridge.zip", Archive + std::string(5000, 'z'));
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Title);
        fs::remove(File.string() + ".minisig");
        std::vector<std::string> Args = {"-S", "-s", (Dir.Path() / "maker.key").string(), "-m",
                                         File.string()};
        Args.insert(Args.end(), Case.Options.begin(), Case.Options.end());
        const auto Signed = Run(Args);
        ASSERT_EQ(Signed.ExitCode, 0) << Signed.Out << Signed.Err;
        std::string Data = Support::ReadFileBytes(File);
        if (Case.ChangeAByte)
            Data[Data.size() / 2] ^= 1;
        const std::string Signature = Support::ReadFileBytes(File.string() + ".minisig");
        const TMinisignVerdict Verdict =
            VerifyMinisign(AsBytes(Data), AsBytes(Signature), PublicFile);
        EXPECT_EQ(Verdict.Result, Case.Expected) << Verdict.Detail;
        if (Case.Expected != TMinisignCheck::mcGood)
            continue;
        if (!Case.Comment.empty()) {
            EXPECT_EQ(Verdict.TrustedComment, Case.Comment);
        } else {
            // minisign's own: "timestamp:<seconds>\tfile:PlumeriaBridge.zip", perhaps more.
            EXPECT_TRUE(Verdict.TrustedComment.starts_with("timestamp:")) << Verdict.TrustedComment;
        }
    }
}

TEST_F(MinisignToolTest, TheToolAcceptsWhatTheTestKeySigns)
{
    // The tests' own signer stands in for the maker's tool elsewhere: it must write what the
    // tool writes, in both forms.
    const TMinisignTestKey Key;
    for (const bool Prehashed : {true, false}) {
        SCOPED_TRACE(Prehashed ? "prehashed" : "legacy");
        const fs::path File = Dir.WriteFile("signed.zip", Archive);
        Dir.WriteFile("signed.zip.minisig", Key.Sign(Archive, Comment, Prehashed));
        const auto Checked = Run({"-V", "-P", Key.PublicKeyLine(), "-m", File.string()});
        EXPECT_EQ(Checked.ExitCode, 0) << Checked.Out << Checked.Err;
        EXPECT_NE(Checked.Out.find("Trusted comment: " + Comment), std::string::npos)
            << Checked.Out;
        // The tool refuses the same file once one byte changed, as the program does.
        Dir.WriteFile("signed.zip", Archive + "!");
        EXPECT_NE(Run({"-V", "-P", Key.PublicKeyLine(), "-m", File.string()}).ExitCode, 0);
    }
}

} // namespace
} // namespace Plumeria
