#pragma once
// Whether a field lies on its label, and where it may lie so that it does: the rule by which the
// property panel refuses positions and sizes that would put a field off the label.
//
// The rule works on the field's box along the label's axes: a field turned by 90 or 270 degrees
// has its width and height swapped, a frame may have its corners either way round. Across, the
// box must lie between the left and the right edge. Down, the stored Y has two meanings (see
// LabelGeom.h): above the band line it counts upwards from that line, so the field's upper edge
// (Y + height) must not rise above the label's top edge, which stands at the band line's height;
// in the band it counts downwards from the top edge, so the field must end at the lower edge. A
// field across the band line has no place of its own and is off the label as well.

#include "core/LabelGeom/LabelGeom.h"

namespace Plumeria {

/// The longest length the property panel takes, in tenths of a millimetre (400 mm).
inline constexpr int MaxLengthTenths = 4000;

/// A field's box along the label's axes, in dots: its left edge, its stored top (the smaller Y
/// of a frame's corners) and its width and height as drawn.
struct TFieldExtent
{
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;

    friend bool operator==(const TFieldExtent&, const TFieldExtent&) = default;
};

TFieldExtent FieldExtent(const TSlotBox& Box, int Rotation);

/// The field lies between the left and the right edge of a label `WidthDots` wide.
bool FitsAcross(const TFieldExtent& Field, int WidthDots);
/// The field lies wholly above the band line or wholly in the band of a label `HeightDots` high.
bool FitsDown(const TFieldExtent& Field, int HeightDots);

/// Whole dots From … To; empty when From > To.
struct TDotRange
{
    int From = 0;
    int To = -1;

    bool Empty() const { return From > To; }
    friend bool operator==(const TDotRange&, const TDotRange&) = default;
};

/// The left edges at which a field `Width` dots wide lies on a label `WidthDots` wide.
TDotRange LeftsOnLabel(int Width, int WidthDots);
/// The stored tops at which a field `Height` dots high lies above the band line of a label
/// `HeightDots` high.
TDotRange TopsAboveBand(int Height, int HeightDots);
/// The stored tops at which it lies in the band (empty on a label not higher than the band).
TDotRange TopsInBand(int Height, int HeightDots);

/// The tenths of a millimetre whose dots (DotsFromTenths) lie in `Dots`, within 0 … MaxTenths;
/// From > To when there are none.
TDotRange TenthsWithin(const TDotRange& Dots, int MaxTenths);

} // namespace Plumeria
