#pragma once
// The M-ER (Mertech) driver: all articles of one PLU file to one M-ER scale as one articles file
// (the way the maker's guide calls current), sent over one TCP connection in the file commands
// the guide gives, each answered with a result code. Every article is checked and the file is
// built before anything touches the network, so one article the scale cannot hold stops the
// file for this scale without a byte being sent.
//
// The scale answers for the file as a whole, not article by article: after a good last answer
// every article counts as taken, after any failure none does.

#include "core/Driver/Driver.h"

namespace Plumeria {

/// The port an M-ER scale is asked on when none is configured.
inline constexpr std::int32_t MerDefaultPort = 1111;

class TMerDriver final : public IScaleDriver
{
public:
    /// `Password` is the scale's password as kept in the settings (a whole number as text;
    /// empty for the default).
    explicit TMerDriver(std::string Password = {}) : FPassword(std::move(Password)) {}

    TScaleKind Kind() const override { return TScaleKind::skMer; }
    /// The scale information request; true when the scale answers it with result code 0.
    /// `Model` comes back empty.
    bool Identify(const std::string& Host, std::int32_t Port, std::int32_t TimeoutMs,
                  std::string& Model) override;
    /// usSent with "sent N PLU" once the scale took the file, usFailed with the reason
    /// otherwise; never usNotSent.
    TUploadResult Upload(const std::string& Host, std::int32_t Port, std::int32_t TimeoutMs,
                         const std::string& LocalIp, const std::string& Model,
                         const std::string& SourceFile,
                         const std::vector<TPluRecord>& Items) override;
    /// The same; a stop request ends the upload between two commands, and the progress is told
    /// once, with every article, when the scale took the file.
    TUploadResult UploadControlled(const std::string& Host, std::int32_t Port,
                                   std::int32_t TimeoutMs, const std::string& LocalIp,
                                   const std::string& Model, const std::string& SourceFile,
                                   const std::vector<TPluRecord>& Items,
                                   const TUploadControl& Control) override;
    bool CheckArticle(const TPluRecord& Item, std::string& Refusal) const override;
    /// Articles the scale cannot hold are told to the feed as refused; the others go as one
    /// file and are all acknowledged when the scale took it.
    TUploadResult SendArticles(const std::string& Host, std::int32_t Port, std::int32_t TimeoutMs,
                               const std::string& LocalIp, const std::string& Model,
                               const std::string& SourceFile, IArticleFeed& Feed,
                               const TUploadControl& Control) override;

private:
    std::string FPassword;
};

} // namespace Plumeria
