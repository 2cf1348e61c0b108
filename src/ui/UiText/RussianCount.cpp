#include "ui/UiText/RussianCount.h"

namespace Plumeria {

QString RussianNoun(std::size_t Count, const char* One, const char* Few, const char* Many)
{
    const std::size_t LastTwo = Count % 100;
    const std::size_t Last = Count % 10;
    if (Last == 1 && LastTwo != 11)
        return QString::fromUtf8(One);
    if (Last >= 2 && Last <= 4 && (LastTwo < 12 || LastTwo > 14))
        return QString::fromUtf8(Few);
    return QString::fromUtf8(Many);
}

QString RussianCount(std::size_t Count, const char* One, const char* Few, const char* Many)
{
    return QString::number(Count) + QLatin1Char(' ') + RussianNoun(Count, One, Few, Many);
}

} // namespace Plumeria
