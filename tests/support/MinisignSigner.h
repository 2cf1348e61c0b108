#pragma once
// A throw-away minisign key pair for tests, made with libsodium in the test process and signing
// exactly as `minisign -S` does (the prehashed "ED" form by default, the legacy "Ed" form on
// request). Nothing of it is ever written to disk: each test run signs with a key of its own.
// Header-only; a program that includes it links Sodium::Sodium.

#include <sodium.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Plumeria::Test {

class TMinisignTestKey
{
public:
    TMinisignTestKey()
    {
        if (sodium_init() < 0)
            throw std::runtime_error("libsodium did not start");
        crypto_sign_keypair(FPublic.data(), FSecret.data());
        randombytes_buf(FKeyId.data(), FKeyId.size());
    }

    /// A key of the same id as `Other`'s but with other key material: a forged key id.
    static TMinisignTestKey WithIdOf(const TMinisignTestKey& Other)
    {
        TMinisignTestKey Key;
        Key.FKeyId = Other.FKeyId;
        return Key;
    }

    /// The base64 line of minisign.pub (what `minisign -P` takes).
    std::string PublicKeyLine() const
    {
        std::string Raw = "Ed";
        Raw.append(reinterpret_cast<const char*>(FKeyId.data()), FKeyId.size());
        Raw.append(reinterpret_cast<const char*>(FPublic.data()), FPublic.size());
        return Base64(Raw);
    }

    /// The whole text of minisign.pub.
    std::string PublicKeyFile() const
    {
        return "untrusted comment: minisign public key " + KeyIdHex() + "\n" + PublicKeyLine() +
               "\n";
    }

    /// The key id as minisign prints it (little-endian, upper-case hex).
    std::string KeyIdHex() const
    {
        static const char Digits[] = "0123456789ABCDEF";
        std::string Hex;
        for (std::size_t Index = FKeyId.size(); Index-- > 0;) {
            Hex += Digits[FKeyId[Index] >> 4];
            Hex += Digits[FKeyId[Index] & 15];
        }
        return Hex;
    }

    /// The .minisig file for `Data` with `TrustedComment`.
    std::string Sign(std::string_view Data, std::string_view TrustedComment,
                     bool Prehashed = true) const
    {
        std::array<std::uint8_t, 64> Hash{};
        const auto* Message = reinterpret_cast<const std::uint8_t*>(Data.data());
        std::size_t MessageSize = Data.size();
        if (Prehashed) {
            crypto_generichash(Hash.data(), Hash.size(), Message, MessageSize, nullptr, 0);
            Message = Hash.data();
            MessageSize = Hash.size();
        }
        std::array<std::uint8_t, crypto_sign_BYTES> Signature{};
        crypto_sign_detached(Signature.data(), nullptr, Message, MessageSize, FSecret.data());

        std::vector<std::uint8_t> Global(Signature.begin(), Signature.end());
        Global.insert(Global.end(), TrustedComment.begin(), TrustedComment.end());
        std::array<std::uint8_t, crypto_sign_BYTES> GlobalSignature{};
        crypto_sign_detached(GlobalSignature.data(), nullptr, Global.data(), Global.size(),
                             FSecret.data());

        std::string Line = Prehashed ? "ED" : "Ed";
        Line.append(reinterpret_cast<const char*>(FKeyId.data()), FKeyId.size());
        Line.append(reinterpret_cast<const char*>(Signature.data()), Signature.size());
        return "untrusted comment: signature from minisign secret key\n" + Base64(Line) +
               "\ntrusted comment: " + std::string(TrustedComment) + "\n" +
               Base64(std::string(reinterpret_cast<const char*>(GlobalSignature.data()),
                                  GlobalSignature.size())) +
               "\n";
    }

    static std::string Base64(std::string_view Raw)
    {
        std::string Text(sodium_base64_ENCODED_LEN(Raw.size(), sodium_base64_VARIANT_ORIGINAL),
                         '\0');
        sodium_bin2base64(Text.data(), Text.size(),
                          reinterpret_cast<const unsigned char*>(Raw.data()), Raw.size(),
                          sodium_base64_VARIANT_ORIGINAL);
        Text.resize(Text.find('\0'));
        return Text;
    }

private:
    std::array<std::uint8_t, 8> FKeyId{};
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> FPublic{};
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> FSecret{};
};

} // namespace Plumeria::Test
