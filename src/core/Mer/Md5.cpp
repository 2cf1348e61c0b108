#include "core/Mer/Md5.h"

#include <cstddef>
#include <vector>

namespace Plumeria {

namespace {

constexpr std::uint32_t Sines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr int Shifts[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

std::uint32_t Rotate(std::uint32_t Value, int Count)
{
    return (Value << Count) | (Value >> (32 - Count));
}

} // namespace

std::array<std::uint8_t, 16> Md5(std::span<const std::uint8_t> Data)
{
    std::vector<std::uint8_t> Message(Data.begin(), Data.end());
    const std::uint64_t Bits = static_cast<std::uint64_t>(Data.size()) * 8;
    Message.push_back(0x80);
    while (Message.size() % 64 != 56)
        Message.push_back(0);
    for (int I = 0; I < 8; ++I)
        Message.push_back(static_cast<std::uint8_t>(Bits >> (8 * I)));

    std::uint32_t State[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    for (std::size_t Block = 0; Block < Message.size(); Block += 64) {
        std::uint32_t Words[16];
        for (int I = 0; I < 16; ++I) {
            const std::uint8_t* P = &Message[Block + static_cast<std::size_t>(I) * 4];
            Words[I] = static_cast<std::uint32_t>(P[0]) | (static_cast<std::uint32_t>(P[1]) << 8) |
                       (static_cast<std::uint32_t>(P[2]) << 16) |
                       (static_cast<std::uint32_t>(P[3]) << 24);
        }
        std::uint32_t A = State[0], B = State[1], C = State[2], D = State[3];
        for (int I = 0; I < 64; ++I) {
            std::uint32_t F = 0;
            int G = 0;
            if (I < 16) {
                F = (B & C) | (~B & D);
                G = I;
            } else if (I < 32) {
                F = (D & B) | (~D & C);
                G = (5 * I + 1) % 16;
            } else if (I < 48) {
                F = B ^ C ^ D;
                G = (3 * I + 5) % 16;
            } else {
                F = C ^ (B | ~D);
                G = (7 * I) % 16;
            }
            const std::uint32_t Next = D;
            D = C;
            C = B;
            B = B + Rotate(A + F + Sines[I] + Words[G], Shifts[I]);
            A = Next;
        }
        State[0] += A;
        State[1] += B;
        State[2] += C;
        State[3] += D;
    }
    std::array<std::uint8_t, 16> Digest{};
    for (int I = 0; I < 16; ++I)
        Digest[static_cast<std::size_t>(I)] =
            static_cast<std::uint8_t>(State[I / 4] >> (8 * (I % 4)));
    return Digest;
}

} // namespace Plumeria
