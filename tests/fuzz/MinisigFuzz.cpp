// libFuzzer target for the update's .minisig reader and signature check: any bytes at all must
// either be refused with a reason or read into fields that hold what minisign would check, and a
// file that reads must then be checked without reading outside a buffer (AddressSanitizer) or
// undefined behaviour (UndefinedBehaviorSanitizer). The same bytes are also read as a public key.

#include "FuzzCheck.h"
#include "core/Update/Minisign.h"

#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

/// A public key text of the id `Id`, with key material of our own.
std::string KeyWithId(const Plumeria::TMinisignKeyId& Id)
{
    std::string Raw = "Ed";
    Raw.append(reinterpret_cast<const char*>(Id.data()), Id.size());
    Raw.append(32, '\x2a');
    std::string Text(sodium_base64_ENCODED_LEN(Raw.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(Text.data(), Text.size(), reinterpret_cast<const unsigned char*>(Raw.data()),
                      Raw.size(), sodium_base64_VARIANT_ORIGINAL);
    Text.resize(Text.find('\0'));
    return Text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size)
{
    using namespace Plumeria;
    const std::span<const std::uint8_t> Input(Data, Size);

    std::string Error;
    const auto Signature = ReadMinisignSignature(Input, Error);
    if (!Signature) {
        FUZZ_CHECK(!Error.empty());
    } else {
        FUZZ_CHECK(Error.empty());
        FUZZ_CHECK(Size <= MinisignMaxSignatureFile);
        // The comment is one line of text: what minisign would check, byte for byte.
        FUZZ_CHECK(Signature->TrustedComment.find_first_of(std::string_view("\r\n\0", 3)) ==
                   std::string::npos);
        // Checked against a key of the id it names: never damaged, never the wrong key, and a
        // good verdict only with the comment read.
        const TMinisignVerdict Verdict = VerifyMinisign(Input, Input, KeyWithId(Signature->KeyId));
        FUZZ_CHECK(Verdict.Result != TMinisignCheck::mcDamaged);
        FUZZ_CHECK(Verdict.Result != TMinisignCheck::mcUnreadableKey);
        FUZZ_CHECK(Verdict.Result != TMinisignCheck::mcOtherKey);
        if (Verdict.Result == TMinisignCheck::mcGood)
            FUZZ_CHECK(Verdict.TrustedComment == Signature->TrustedComment);
        else
            FUZZ_CHECK(Verdict.TrustedComment.empty());
        // Under a key of another id it is the other key's, before any arithmetic.
        TMinisignKeyId OtherId = Signature->KeyId;
        OtherId[0] ^= 0xff;
        FUZZ_CHECK(VerifyMinisign(Input, Input, KeyWithId(OtherId)).Result ==
                   TMinisignCheck::mcOtherKey);
    }

    std::string KeyError;
    const auto Key = ReadMinisignPublicKey(
        std::string_view(reinterpret_cast<const char*>(Data), Size), KeyError);
    FUZZ_CHECK(Key.has_value() == KeyError.empty());
    return 0;
}
