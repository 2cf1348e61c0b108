#pragma once
// Counts in Russian: the noun takes one of three forms after a number ("1 запись", "3 записи",
// "11 записей"), so every window that says how many of something there are goes through here.

#include <QString>

#include <cstddef>

namespace Plumeria {

/// The form of the noun after `Count`: `One` after 1, 21, 101 …; `Few` after 2–4, 22–24 …;
/// `Many` after the rest (0, 5–20 and 11–14 of every hundred among them). The forms are UTF-8.
QString RussianNoun(std::size_t Count, const char* One, const char* Few, const char* Many);

/// The count and its noun: "1 текст", "3 текста", "12 текстов".
QString RussianCount(std::size_t Count, const char* One, const char* Few, const char* Many);

} // namespace Plumeria
