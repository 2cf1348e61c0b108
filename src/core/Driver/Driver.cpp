#include "core/Driver/Driver.h"

#include "core/Digi/Digi.h"
#include "core/Pending/Pending.h"

namespace Plumeria {

TUploadResult IScaleDriver::SendArticles(const std::string& Host, std::int32_t Port,
                                         std::int32_t TimeoutMs, const std::string& LocalIp,
                                         const std::string& Model, const std::string& SourceFile,
                                         IArticleFeed& Feed, const TUploadControl& Control)
{
    // One upload of everything the feed holds now; only what the progress counted was taken.
    std::vector<TPluRecord> Items;
    while (const TPluRecord* Item = Feed.Next())
        Items.push_back(*Item);
    if (Items.empty())
        return {TUploadStatus::usSent, "nothing to send"};
    std::size_t Acknowledged = 0;
    TUploadControl Counting = Control;
    Counting.Progress = [&](std::size_t Count) {
        Acknowledged = Count;
        if (Control.Progress)
            Control.Progress(Count);
    };
    const TUploadResult Result =
        UploadControlled(Host, Port, TimeoutMs, LocalIp, Model, SourceFile, Items, Counting);
    if (Result.Status == TUploadStatus::usSent)
        Acknowledged = Items.size();
    for (std::size_t I = 0; I < Acknowledged && I < Items.size(); ++I)
        Feed.Outcome(TArticleOutcome::aoAcknowledged);
    return Result;
}

TScaleDriverRef CreateScaleDriver(TScaleKind Kind)
{
    if (Kind == TScaleKind::skDigi)
        return std::make_shared<TDigiDriver>();
    return std::make_shared<TPendingScaleDriver>(Kind);
}

} // namespace Plumeria
