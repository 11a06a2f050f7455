#pragma once
// The device session: puts one addressed unit into programming contact, reads and writes its
// memory and its system values, and offers the three whole operations of the parameter
// commands (read all settings, write the user settings, read the version), with the failure
// texts the user finally sees.
//
// Blocking: a whole operation may take tens of seconds on a silent or busy unit. Run it on a
// worker thread, never on the GUI thread, and run each whole operation on one thread (the
// channel's device belongs to the thread that opened it). The object is not thread-safe: the
// caller keeps the windows away from it while an operation runs.
//
// Typical use (the program keeps one session object):
//
//     TNetTarsa session;
//     QString message;
//     if (!session.ReadAllSettings(environment.Acquisition, address, message))
//         show(message);                 // "Unit is not responding." ...
//     // session.SystemImage / session.UserSetupImage now hold the unit's two blocks;
//     // change UserSetupImage by parameter name (Definitions), then:
//     session.WriteUserSettings(environment.Acquisition, address, message);
//
// Whole operations return false with their message, or throw TSessionError
// ("Connection has been lost!") or TParamFileNotFound when an exchange meets a session that
// an earlier failure already closed or the version's definition file is missing.
#include "fieldcomm/ChannelSettings.h"
#include "programming/Kelvane.h"
#include "programming/ParamDefinitions.h"

#include <array>
#include <cstdint>
#include <stdexcept>

namespace pollara {

// A failure raised by the session; what() is the user's text.
class TSessionError : public std::runtime_error {
  public:
    explicit TSessionError(const QString& text) : std::runtime_error(text.toStdString()) {}
    QString Text() const { return QString::fromStdString(what()); }
};

// Family codes of the published Family property.
inline constexpr uint16_t kFamilyTarsa = 0; // station byte 'B'
inline constexpr uint16_t kFamilyOther = 1; // station byte 'A'

// The session's failure texts.
namespace sessiontext {
inline const QString CouldNotOpenPort = QStringLiteral("Could not open port.");
inline const QString NotResponding = QStringLiteral("Unit is not responding.");
inline const QString NotInProgramMode = QStringLiteral("Unit is not in Program Mode.");
inline const QString ConnectionLost = QStringLiteral("Connection has been lost!");
inline const QString StayedBusy =
    QStringLiteral("Unit kept asking to wait and has stopped answering.");
inline const QString ShortAnswer =
    QStringLiteral("Unit answered with fewer bytes than were asked for.");
QString PortOutOfRange(int port);
} // namespace sessiontext

class TNetTarsa {
  public:
    static constexpr int kBufferSize = 0x100;
    static constexpr int kImageSize = 0x400;
    static constexpr int kChunkSize = 0x80;

    // System value codes.
    static constexpr uint8_t kMajorVersion = 3;
    static constexpr uint8_t kMinorRevision = 4;
    static constexpr uint8_t kRevisionRelease = 6;
    static constexpr uint8_t kSystemBlockAddress = 30;
    static constexpr uint8_t kSystemBlockLength = 53;
    static constexpr uint8_t kUserSetupBlockAddress = 54;
    static constexpr uint8_t kUserSetupBlockLength = 55;

    // Without a factory the session opens the real device of the channel settings.
    explicit TNetTarsa(ChannelBackendFactory factory = {});
    virtual ~TNetTarsa();
    TNetTarsa(const TNetTarsa&) = delete;
    TNetTarsa& operator=(const TNetTarsa&) = delete;

    // ---- whole operations: each takes the channel and the unit's address, connects,
    // works and disconnects. False with `message` set on failure.
    bool ReadAllSettings(const ChannelSettings& channel, uint16_t address, QString& message);
    bool WriteUserSettings(const ChannelSettings& channel, uint16_t address, QString& message);
    // Reads the firmware version and loads "params.<major><minor><release>" from
    // `programDirectory` into Definitions.
    bool ReadVersion(const ChannelSettings& channel, uint16_t address,
                     const QString& programDirectory, QString& message, uint8_t& major,
                     uint8_t& minor, uint8_t& release);

    // ---- session primitives (after Connect; an exchange on a closed session throws
    // TSessionError "Connection has been lost!").
    void Connect(); // outcome in Connected, failure text in LastMessage
    void Disconnect();
    // Closes the port without a word to the unit; the session is over.
    void ClosePort();
    // An answer that carries fewer than `answerBytes` data bytes counts as a failed attempt.
    void Exchange(bool strict, uint16_t answerBytes = 0);
    // Copies nothing when the answer never came whole (the session is then closed).
    void ReadMemory(uint16_t address, uint8_t count, uint8_t* destination);
    void WriteMemory(uint16_t address, uint8_t count, const uint8_t* source);
    void WriteMemoryIfConnected(uint16_t address, uint8_t count, const uint8_t* source);
    void FinishWrite();
    uint16_t ReadSystemWord(uint8_t code);
    static QString TrimBlanks(const QString& text);

    void ClearImages();

    uint16_t Family() const;
    void SetFamily(uint16_t family);

    // The channel and the unit of the next Connect (the whole operations set them).
    void SetChannel(const ChannelSettings& channel, uint16_t address);

    uint8_t StationByte = 'B';
    uint8_t CommPort = 1;
    int32_t BaudRate = 9600;
    uint16_t Address = 0;
    QString HostAddress;
    QString HostPort;
    QString SerialDevice; // serial device path that replaces the port number, when given
    uint16_t RequestLength = 0;
    // The request being built. Never cleared between requests: a write request sends one
    // byte past its data, which is whatever an earlier request left there.
    std::array<uint8_t, kBufferSize> RequestBuffer{};
    std::array<uint8_t, kBufferSize> ResponseBuffer{};
    bool Connected = false;
    QString LastMessage; // the last failure's text, never cleared

    // The unit's two memory blocks, as last read (offset 0 is the block's first byte).
    std::array<uint8_t, kImageSize> SystemImage{};
    std::array<uint8_t, kImageSize> UserSetupImage{};
    // Set by WriteUserSettings once the first chunk has gone out: a failure after it may have
    // left part of the new settings in the unit.
    bool WriteStarted = false;
    // Where the unit said the blocks lie and how long they are (set by ReadAllSettings).
    uint16_t SystemBlockAddress = 0;
    uint16_t SystemBlockLength = 0;
    uint16_t UserSetupBlockAddress = 0;
    uint16_t UserSetupBlockLength = 0;
    // The parameter definitions last loaded (ReadVersion loads those of the unit's version).
    TParamDefinitions Definitions;

    TKelvane& Network() { return m_network; }

  private:
    // Moves `length` bytes between the unit at `base` and `image`, in chunks of 80h bytes.
    void ReadBlock(uint16_t base, uint16_t length, uint8_t* image);
    void WriteBlock(uint16_t base, uint16_t length, const uint8_t* image);
    // False, with the message, when the unit reports a block larger than its image.
    bool BlockFits(const char* name, uint16_t length, QString& message);
    bool ConnectFor(const ChannelSettings& channel, uint16_t address, QString& message);

    TKelvane m_network;
};

} // namespace pollara
