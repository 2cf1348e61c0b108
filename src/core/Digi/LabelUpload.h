#pragma once
// Sending a DIGI label layout to one scale: the records of "f34.dat" (label formats, file byte
// 0x34) and then of "f38.dat" (label texts, 0x38) from a folder, each as the frame
// F1 <file byte> <record>, each acknowledged by 0x06, over one connection.
//
// "f38.dat" is optional. A layout made by the designer or by `plumeria label new` has formats
// only, and its fields use no text of the folder; a folder without "f38.dat" therefore sends its
// formats alone and leaves the texts the scale already holds as they are. Making up a text
// record instead would overwrite one of the scale's texts with something nobody wrote. A
// "f38.dat" that is there is sent whole or the upload fails, as before.

#include "core/Types/Types.h"
#include "platform/Sockets.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace Plumeria {

/// The label files UploadLabel needs that are not in `Folder` ("f34.dat"; "f38.dat" may be
/// absent): callers check before connecting, so no scale is contacted for nothing.
std::vector<std::string> MissingLabelFiles(const std::filesystem::path& Folder);

/// Sends one frame on a connected socket and waits for its acknowledgement; `Host` and `Port`
/// are for the exchange journal only. False with "label record was not written" or
/// "label record was not acknowledged".
bool SendLabelRecord(TSocketHandle Socket, const std::string& Host, int Port,
                     std::span<const std::uint8_t> Frame, int TimeoutMs, std::string& Message);

/// One label upload in detail, for callers that word it themselves (the windows, in Russian).
struct TLabelUploadOutcome
{
    /// What UploadLabel returns: usSent or usFailed with the English message of the journal.
    TUploadResult Result;
    /// Records of "f34.dat" and "f38.dat" the scale acknowledged.
    int FormatRecords = 0;
    int TextRecords = 0;
    /// The folder has no "f38.dat": the formats went alone.
    bool NoTexts = false;
    /// The label file a failure is about ("f34.dat" or "f38.dat"); empty for the port and the
    /// connection.
    std::string File;
    /// The failure without the file name ("label file is missing", "label record was not
    /// acknowledged", "scale did not accept the connection", ...); empty when sent.
    std::string Reason;
};

/// UploadLabel with the counts and the reason kept apart.
TLabelUploadOutcome UploadLabelFolder(const std::string& Host, const std::string& LocalIp, int Port,
                                      int TimeoutMs, const std::filesystem::path& Folder);

/// Sends the label files of `Folder` to the scale at Host:Port (0 or less: the DIGI default
/// port), from `LocalIp` when given. usSent with "sent label, N format records, M texts" (or
/// "sent label, N format records, no texts (no f38.dat)"), or usFailed with the reason. Both
/// files are read only once connected, "f38.dat" only after all of "f34.dat" was acknowledged.
/// A label file that exists but cannot be read at all throws (std::runtime_error) after the
/// connection has been closed; nothing else leaves but the result.
TUploadResult UploadLabel(const std::string& Host, const std::string& LocalIp, int Port,
                          int TimeoutMs, const std::filesystem::path& Folder);

} // namespace Plumeria
