#include "ui/LabelForm/LabelFit.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace Plumeria {

TFieldExtent FieldExtent(const TSlotBox& Box, int Rotation)
{
    int W = Box.W;
    int H = Box.H;
    if (Rotation == 90 || Rotation == 270)
        std::swap(W, H);
    return {Box.X + std::min(W, 0), Box.Y + std::min(H, 0), std::abs(W), std::abs(H)};
}

bool FitsAcross(const TFieldExtent& Field, int WidthDots)
{
    return Field.Left >= 0 && std::int64_t{Field.Left} + Field.Width <= WidthDots;
}

bool FitsDown(const TFieldExtent& Field, int HeightDots)
{
    const std::int64_t Bottom = std::int64_t{Field.Top} + Field.Height;
    const int Band = BandLine(HeightDots);
    if (Field.Top < 0)
        return false;
    if (Field.Top < Band)
        return Bottom <= Band;
    return Bottom <= HeightDots;
}

TDotRange LeftsOnLabel(int Width, int WidthDots)
{
    return {0, WidthDots - Width};
}

TDotRange TopsAboveBand(int Height, int HeightDots)
{
    return {0, BandLine(HeightDots) - Height};
}

TDotRange TopsInBand(int Height, int HeightDots)
{
    const int Band = BandLine(HeightDots);
    if (Band >= HeightDots)
        return {};
    return {Band, HeightDots - Height};
}

TDotRange TenthsWithin(const TDotRange& Dots, int MaxTenths)
{
    if (Dots.Empty() || Dots.To < 0)
        return {};
    // DotsFromTenths never falls as the tenths grow, and one dot is one or two tenths.
    int From = std::clamp(TenthsFromDots(std::max(Dots.From, 0)), 0, MaxTenths);
    while (From > 0 && DotsFromTenths(From - 1) >= Dots.From)
        --From;
    while (From <= MaxTenths && DotsFromTenths(From) < Dots.From)
        ++From;
    int To = std::clamp(TenthsFromDots(Dots.To), 0, MaxTenths);
    while (To < MaxTenths && DotsFromTenths(To + 1) <= Dots.To)
        ++To;
    while (To >= 0 && DotsFromTenths(To) > Dots.To)
        --To;
    if (From > To)
        return {};
    return {From, To};
}

} // namespace Plumeria
