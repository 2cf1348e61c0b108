#include "core/Digi/LabelUpload.h"

#include "core/Digi/Digi.h"
#include "core/DigiFrame/DigiFrame.h"
#include "core/DigiFrame/LabelRecords.h"
#include "core/DigiSearch/SubnetScan.h"
#include "core/DigiSearch/TcpTransport.h"
#include "core/Journal/Journal.h"

#include <system_error>

namespace Plumeria {

namespace {

struct TLabelFile
{
    const char* Name;
    std::uint8_t FileByte;
    // Absent, it is simply not sent (see the header).
    bool Optional;
    // Where its acknowledged records are counted.
    int TLabelUploadOutcome::*Sent;
};

constexpr TLabelFile LabelFiles[] = {
    {"f34.dat", DigiLabelFormatFileByte, false, &TLabelUploadOutcome::FormatRecords},
    {"f38.dat", DigiLabelTextFileByte, true, &TLabelUploadOutcome::TextRecords},
};

// The records of one label file; false with the reader's message. `Absent` tells an optional
// file that is not there, which is no failure. Reading and the test for its presence are one
// step, so a file that vanishes in between cannot be taken for a broken one.
bool ReadLabelFile(const std::filesystem::path& Path, bool Optional,
                   std::vector<TLabelRecord>& Records, bool& Absent, std::string& Message)
{
    Absent = false;
    if (!Optional)
        return ReadLabelRecords(Path, Records, Message);
    std::string Bytes;
    if (!ReadLabelFileBytes(Path, Bytes)) {
        Absent = true;
        Records.clear();
        Message.clear();
        return true;
    }
    return ParseLabelRecords(Bytes, Records, Message);
}

} // namespace

std::vector<std::string> MissingLabelFiles(const std::filesystem::path& Folder)
{
    std::vector<std::string> Missing;
    for (const TLabelFile& File : LabelFiles) {
        if (File.Optional)
            continue;
        std::error_code Unknown;
        // An entry that cannot even be looked at is not called missing: the upload reports it.
        if (!std::filesystem::exists(Folder / File.Name, Unknown) && !Unknown)
            Missing.emplace_back(File.Name);
    }
    return Missing;
}

bool SendLabelRecord(TSocketHandle Socket, const std::string& Host, int Port,
                     std::span<const std::uint8_t> Frame, int TimeoutMs, std::string& Message)
{
    LogExchange(Host, Port, "tx", Frame);
    if (!TcpSendAll(Socket, Frame, TimeoutMs)) {
        Message = "label record was not written";
        return false;
    }
    std::vector<std::uint8_t> Answer;
    if (!TcpReceive(Socket, 1, TimeoutMs, Answer)) {
        Message = "label record was not acknowledged";
        return false;
    }
    LogExchange(Host, Port, "rx", Answer);
    if (Answer.size() != 1 || Answer[0] != DigiAck) {
        Message = "label record was not acknowledged";
        return false;
    }
    Message.clear();
    return true;
}

TLabelUploadOutcome UploadLabelFolder(const std::string& Host, const std::string& LocalIp, int Port,
                                      int TimeoutMs, const std::filesystem::path& Folder)
{
    TLabelUploadOutcome Outcome;
    TUploadResult& Result = Outcome.Result;
    Result.Status = TUploadStatus::usFailed;
    const auto Fail = [&Outcome](const std::string& File, const std::string& Reason) {
        Outcome.File = File;
        Outcome.Reason = Reason;
        Outcome.Result.Message = File.empty() ? Reason : File + ": " + Reason;
    };
    if (Port <= 0)
        Port = DigiDefaultPort(Host);
    if (Port < 1 || Port > 65535) {
        Fail("", "DIGI port is 2000 + the last octet of the host");
        return Outcome;
    }
    const int Timeout = ClampDigiTimeout(TimeoutMs);
    const std::string BindIp = ChooseBindAddress(Host, LocalIp);
    const std::string Where = "label ip=" + Host + " port=" + std::to_string(Port) + " ";

    TSocketHandle Socket = NoSocket;
    if (!TcpConnect(Host, BindIp, Port, Timeout, Socket)) {
        Fail("", "scale did not accept the connection");
        LogError(Where + Result.Message);
        return Outcome;
    }
    // Closed on every way out, an unreadable label file's exception included.
    TTcpConnection Connection(Socket);

    std::vector<std::uint8_t> Frame;
    for (const TLabelFile& File : LabelFiles) {
        int& Sent = Outcome.*File.Sent;
        std::vector<TLabelRecord> Records;
        std::string Message;
        bool Absent = false;
        if (!ReadLabelFile(Folder / File.Name, File.Optional, Records, Absent, Message)) {
            Fail(File.Name, Message);
            LogError("label ip=" + Host + " " + Result.Message);
            return Outcome;
        }
        if (Absent)
            Outcome.NoTexts = true;
        for (const TLabelRecord& Record : Records) {
            Frame.clear();
            Frame.reserve(Record.size() + 2);
            Frame.push_back(DigiCommandByte);
            Frame.push_back(File.FileByte);
            Frame.insert(Frame.end(), Record.begin(), Record.end());
            if (!SendLabelRecord(Connection.Get(), Host, Port, Frame, Timeout, Message)) {
                Fail(File.Name, Message);
                LogError(Where + Result.Message);
                return Outcome;
            }
            ++Sent;
        }
    }
    Connection.Close();
    Result.Status = TUploadStatus::usSent;
    Result.Message = "sent label, " + std::to_string(Outcome.FormatRecords) + " format records, " +
                     (Outcome.NoTexts ? std::string("no texts (no f38.dat)")
                                      : std::to_string(Outcome.TextRecords) + " texts");
    LogInfo(Where + Result.Message);
    return Outcome;
}

TUploadResult UploadLabel(const std::string& Host, const std::string& LocalIp, int Port,
                          int TimeoutMs, const std::filesystem::path& Folder)
{
    return UploadLabelFolder(Host, LocalIp, Port, TimeoutMs, Folder).Result;
}

} // namespace Plumeria
