#pragma once
// How the windows word the delivery engine's state: what a scale last got and when, how that
// ended or how many articles it is still owed, and the file being sent, per scale and in the one
// line the notification icon's tooltip has room for.

#include "core/Delivery/DeliveryEngine.h"

#include <QIcon>
#include <QString>

#include <cstddef>
#include <string>

namespace Plumeria {

/// What a driver says (English, as in the journal) in the user's words: "весы не отвечают",
/// "весы не подтвердили PLU 17", "PLU 5: текст не в кодировке весов (CP866)"; a text it does not
/// know comes back as it is.
QString RussianReason(const std::string& English);

/// "ждёт 1 товар", "ждёт 3 товара", "ждёт 120 товаров": the count with the noun in its Russian
/// form.
QString WaitingArticlesText(std::size_t Count);

/// "yyyy-mm-dd hh:nn:ss FILE" of the scale's last delivery that went well; empty when it has
/// none. A failed attempt after it does not replace it.
QString LastDeliveryText(const TScaleState& State);

/// The last-delivery cell's tooltip: the good delivery and, when an attempt after it failed,
/// that attempt with its reason ("Последняя попытка: 2026-12-11 10:20:00 prices.csv — весы не
/// отвечают").
QString LastDeliveryToolTip(const TScaleState& State);

/// What a scale's row marks with its state image.
enum class TDeliveryMark
{
    dmNone,    ///< nothing was given to the scale yet, or another entry shows its delivery
    dmGood,    ///< it has everything it should
    dmWaiting, ///< articles are owed and will be sent
    dmFailed,  ///< it refuses articles, its state could not be written, or its last file failed
};
TDeliveryMark DeliveryMark(const TScaleState& State);
/// The mark's image of the shared list: check mark, the circling arrows of "will be sent", cross;
/// none for `dmNone`.
QIcon DeliveryMarkIcon(TDeliveryMark Mark);

/// The outcome of the scale's last delivery: "отправлено, N PLU", "отправлено 37 изменений из
/// 5000", "без изменений", the error text, "не отправлено"; while articles are owed, their count
/// instead (with the last failure in brackets), then the PLUs the scale refuses ("весы не
/// принимают PLU 17") and a state that could not be written. Empty when nothing was given to the
/// scale yet. An entry that reaches the same scale as one above it says so instead.
QString DeliveryResultText(const TScaleState& State);

/// "те же весы, что и выше: доставка одна".
QString DuplicateScaleText();

/// The result column of a scale's row: its part of the file being sent when there is one,
/// `DeliveryResultText` otherwise (and always for a second entry of a scale).
QString ScaleResultText(const TScaleState& State, const TSendProgress& Progress,
                        const TScaleConfig& Scale);

/// One scale's part of the file being sent: "отправка 1200/5000" ("отправка" before its count of
/// articles is known).
QString ScaleSendText(const TScaleProgress& Scale);

/// The file being sent in one line: "Отправка prices.csv: 3 весов, 1200/5000" (the scales, the
/// articles acknowledged and to send, summed over them); empty when nothing is sent.
QString SendSummaryText(const TSendProgress& Progress);

/// The part of the file's progress that belongs to the scale (host and port in use), or null.
const TScaleProgress* FindScaleProgress(const TSendProgress& Progress, const TScaleConfig& Scale);

} // namespace Plumeria
