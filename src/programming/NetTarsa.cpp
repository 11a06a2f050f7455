/*
 * Runs programming sessions with one unit. ConnectFor checks and stores the channel and opens the
 * session; the memory and system word calls build a request in RequestBuffer, and Exchange sends
 * it and leaves the answer in ResponseBuffer. An exchange that fails does not throw: it puts a
 * text in LastMessage and clears Connected, and the next exchange throws. Code that uses an answer
 * therefore tests Connected first. The whole operations ask the unit for a block's address and
 * length before moving it in chunks.
 */
#include "programming/NetTarsa.h"

#include <cstring>

namespace pollara {

QString sessiontext::PortOutOfRange(int port) {
    return QStringLiteral("Com port %1 cannot be used: the port number must be from 0 (TCP) to "
                          "255.")
        .arg(port);
}

// The link works directly on this object's two buffers. They are declared before m_network, so
// they exist when it is built and outlive it.
TNetTarsa::TNetTarsa(ChannelBackendFactory factory)
    : m_network(kBufferSize, ResponseBuffer.data(), RequestBuffer.data(), std::move(factory)) {}

// A port still open because the unit did not confirm the close is closed afterwards by the
// destructor of m_network.
TNetTarsa::~TNetTarsa() {
    Disconnect();
}

// Any station byte other than 'A' counts as kFamilyTarsa.
uint16_t TNetTarsa::Family() const {
    return StationByte == 'A' ? kFamilyOther : kFamilyTarsa;
}

// An unknown family code leaves the station byte as it was.
void TNetTarsa::SetFamily(uint16_t family) {
    if (family == kFamilyTarsa)
        StationByte = 'B';
    else if (family == kFamilyOther)
        StationByte = 'A';
}

void TNetTarsa::SetChannel(const ChannelSettings& channel, uint16_t address) {
    CommPort = uint8_t(channel.ComPort);
    BaudRate = channel.BaudRate;
    HostAddress = channel.HostAddress;
    HostPort = channel.HostPort;
    SerialDevice = channel.SerialDevice;
    Address = address;
}

// Strips spaces only, not tabs: "  ab " gives first 2 and last 4, so two characters are kept. A
// text of spaces alone ends with first equal to last and comes back empty.
QString TNetTarsa::TrimBlanks(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text[first] == u' ')
        ++first;
    while (last > first && text[last - 1] == u' ')
        --last;
    return text.mid(first, last - first);
}

void TNetTarsa::ClearImages() {
    SystemImage.fill(0);
    UserSetupImage.fill(0);
}

// ---- session primitives ------------------------------------------------------------------

void TNetTarsa::Connect() {
    // An open session is kept as it is, so values given to SetChannel take effect only after a
    // disconnect.
    if (Connected) return;
    ChannelSettings settings;
    settings.ComPort = CommPort;
    settings.BaudRate = BaudRate;
    settings.HostAddress = HostAddress;
    settings.HostPort = HostPort;
    settings.SerialDevice = SerialDevice;
    if (!m_network.OpenPort(settings)) {
        LastMessage = sessiontext::CouldNotOpenPort;
        return;
    }
    // Only the low byte of the address goes on the line: 0105h reaches unit 05h.
    if (!m_network.Connect(StationByte, uint8_t(Address & 0xFF))) {
        LastMessage = sessiontext::NotResponding;
        m_network.ClosePort();
        return;
    }
    Connected = true;
}

void TNetTarsa::Disconnect() {
    // A unit that does not confirm the close keeps the channel open until the next Connect
    // (which reopens it) or until the session goes away.
    if (Connected && m_network.Disconnect()) m_network.ClosePort();
    Connected = false;
}

void TNetTarsa::ClosePort() {
    m_network.ClosePort();
    Connected = false;
}

// Tries a request at most twice, on top of the resends Transact makes itself. Only a strict
// exchange gets the second try, and only after an error reply, a short answer or no answer.
void TNetTarsa::Exchange(bool strict, uint16_t answerBytes) {
    if (!Connected) throw TSessionError(sessiontext::ConnectionLost);
    int attempts = 2;
    bool busyTooLong = false;
    bool shortAnswer = false;
    do {
        // Transact overwrites the length with the answer's, so each attempt starts again from
        // RequestLength.
        uint16_t length = RequestLength;
        TransactResult r = m_network.Transact(length, true);
        // An answer without the bytes asked for would leave stale bytes taken for data: it
        // is tried again like an error reply.
        shortAnswer = r == trDone && length < answerBytes;
        if (shortAnswer) r = trErrorReply;
        if (r == trDone) return;
        // Setting attempts to 1 makes this the last pass, because the loop condition decrements it
        // to 0.
        if (r == trNotConnected || r == trOverflow) attempts = 1;
        if ((r == trErrorReply || r == trNoAnswer) && !strict) attempts = 1;
        // A unit that stayed busy for the whole bound is not asked again.
        if (m_network.BusyTooLong()) {
            busyTooLong = true;
            attempts = 1;
        }
        TKelvane::Pause();
    } while (--attempts > 0);
    LastMessage = busyTooLong   ? sessiontext::StayedBusy
                  : shortAnswer ? sessiontext::ShortAnswer
                                : sessiontext::NotInProgramMode;
    Disconnect();
}

void TNetTarsa::ReadMemory(uint16_t address, uint8_t count, uint8_t* destination) {
    RequestBuffer[0] = 0x05;
    RequestBuffer[1] = 0x80;
    RequestBuffer[2] = uint8_t(address >> 8);
    RequestBuffer[3] = uint8_t(address & 0xFF);
    RequestBuffer[4] = count;
    RequestLength = 5;
    // Success guarantees at least count bytes in ResponseBuffer, so the copy below takes no
    // leftovers of an earlier answer.
    Exchange(true, count);
    if (Connected) std::memcpy(destination, ResponseBuffer.data(), count);
}

void TNetTarsa::WriteMemory(uint16_t address, uint8_t count, const uint8_t* source) {
    // Checked before the buffer is touched: 251 data bytes make 256 and just fit, 252 would make
    // 257.
    if (count + 5 > kBufferSize)
        throw std::invalid_argument("a memory write takes at most 251 bytes per request");
    RequestBuffer[0] = 0x0C;
    RequestBuffer[1] = 0x80;
    RequestBuffer[2] = uint8_t(address >> 8);
    RequestBuffer[3] = uint8_t(address & 0xFF);
    std::memcpy(RequestBuffer.data() + 4, source, count);
    // Units have always been sent one byte more than the header and the data: the byte of
    // the buffer that follows, left by an earlier request.
    RequestLength = uint16_t(count + 5);
    Exchange(true);
}

void TNetTarsa::WriteMemoryIfConnected(uint16_t address, uint8_t count, const uint8_t* source) {
    if (Connected) WriteMemory(address, count, source);
}

void TNetTarsa::FinishWrite() {
    RequestBuffer[0] = 0x09;
    RequestBuffer[1] = 0x01;
    RequestLength = 2;
    Exchange(true);
}

// The answer is high byte first: 04h 00h gives 0400h, or 1024. A failed exchange gives 0, which a
// unit may also send, so only Connected tells them apart.
uint16_t TNetTarsa::ReadSystemWord(uint8_t code) {
    RequestBuffer[0] = 0x07;
    RequestBuffer[1] = code;
    RequestLength = 2;
    Exchange(true, 2);
    if (!Connected) return 0;
    return uint16_t((ResponseBuffer[0] << 8) | ResponseBuffer[1]);
}

// A length of 300 is read as 128, 128 and 44 bytes at offsets 0, 128 and 256. The length must have
// passed BlockFits, which keeps the copies inside the image and the 16-bit offset from wrapping.
// When a chunk fails, the next one throws from Exchange.
void TNetTarsa::ReadBlock(uint16_t base, uint16_t length, uint8_t* image) {
    for (uint16_t offset = 0; offset < length; offset = uint16_t(offset + kChunkSize)) {
        const uint8_t count = uint8_t(std::min<int>(kChunkSize, length - offset));
        ReadMemory(uint16_t(base + offset), count, image + offset);
    }
}

void TNetTarsa::WriteBlock(uint16_t base, uint16_t length, const uint8_t* image) {
    // Set before the first chunk is sent, because a chunk whose answer is lost may still have
    // reached the unit.
    WriteStarted = length > 0 && Connected;
    for (uint16_t offset = 0; offset < length; offset = uint16_t(offset + kChunkSize)) {
        const uint8_t count = uint8_t(std::min<int>(kChunkSize, length - offset));
        // After a failed chunk the remaining ones are skipped without an exception; FinishWrite
        // then throws on the closed session.
        WriteMemoryIfConnected(uint16_t(base + offset), count, image + offset);
    }
}

bool TNetTarsa::BlockFits(const char* name, uint16_t length, QString& message) {
    // Only a length the unit really sent counts (a failed exchange leaves old bytes).
    if (!Connected || length <= kImageSize) return true;
    LastMessage = QStringLiteral("Unit reports a %1 block of %2 bytes; at most %3 bytes fit.")
                      .arg(QLatin1String(name))
                      .arg(length)
                      .arg(kImageSize);
    message = LastMessage;
    Disconnect();
    return false;
}

// ---- whole operations --------------------------------------------------------------------

bool TNetTarsa::ConnectFor(const ChannelSettings& channel, uint16_t address, QString& message) {
    // The session keeps the port number in one byte: 256 would wrap to 0, which means TCP.
    if (channel.ComPort < 0 || channel.ComPort > 0xFF) {
        LastMessage = sessiontext::PortOutOfRange(channel.ComPort);
        message = LastMessage;
        return false;
    }
    SetChannel(channel, address);
    Connect();
    if (Connected) return true;
    message = LastMessage;
    return false;
}

bool TNetTarsa::ReadAllSettings(const ChannelSettings& channel, uint16_t address,
                                QString& message) {
    if (!ConnectFor(channel, address, message)) return false;
    try {
        // Cleared only once the unit has answered, so a failed connect keeps the images of the
        // last read.
        ClearImages();
        SystemBlockAddress = ReadSystemWord(kSystemBlockAddress);
        SystemBlockLength = ReadSystemWord(kSystemBlockLength);
        if (!BlockFits("SYSTEM", SystemBlockLength, message)) return false;
        ReadBlock(SystemBlockAddress, SystemBlockLength, SystemImage.data());
        UserSetupBlockAddress = ReadSystemWord(kUserSetupBlockAddress);
        UserSetupBlockLength = ReadSystemWord(kUserSetupBlockLength);
        if (!BlockFits("USERSETUP", UserSetupBlockLength, message)) return false;
        ReadBlock(UserSetupBlockAddress, UserSetupBlockLength, UserSetupImage.data());
    } catch (...) {
        Disconnect();
        throw;
    }
    // Taken before Disconnect, which clears Connected. It is false here only when the last
    // exchange failed, since an earlier failure makes the following exchange throw.
    const bool result = Connected;
    Disconnect();
    message = LastMessage;
    return result;
}

bool TNetTarsa::WriteUserSettings(const ChannelSettings& channel, uint16_t address,
                                  QString& message) {
    // Reset before connecting, so that a failed connect does not report the state of an earlier
    // write.
    WriteStarted = false;
    if (!ConnectFor(channel, address, message)) return false;
    // A failed exchange has already closed the session; what it raises passes to the caller.
    const uint16_t base = ReadSystemWord(kUserSetupBlockAddress);
    // The block goes where the unit says now, not where the last ReadAllSettings found it. If this
    // read fails, length is 0, nothing is written and FinishWrite throws.
    const uint16_t length = ReadSystemWord(kUserSetupBlockLength);
    if (!BlockFits("USERSETUP", length, message)) return false;
    WriteBlock(base, length, UserSetupImage.data());
    FinishWrite();
    const bool result = Connected;
    Disconnect();
    message = LastMessage;
    return result;
}

bool TNetTarsa::ReadVersion(const ChannelSettings& channel, uint16_t address,
                            const QString& programDirectory, QString& message, uint8_t& major,
                            uint8_t& minor, uint8_t& release) {
    if (!ConnectFor(channel, address, message)) return false;
    try {
        major = uint8_t(ReadSystemWord(kMajorVersion) & 0xFF);
        minor = uint8_t(ReadSystemWord(kMinorRevision) & 0xFF);
        release = uint8_t(ReadSystemWord(kRevisionRelease) & 0xFF);
        if (!Connected) {
            // The last word never came: there is no version to look a file up for.
            message = LastMessage;
            return false;
        }
        const QString file = ParamsFilePath(TrimBlanks(programDirectory), {major, minor, release});
        // Loaded while the session is still open, so both a false result and an exception have to
        // disconnect.
        if (!Definitions.LoadParameterDefinitions(file, message)) {
            Disconnect();
            return false;
        }
    } catch (...) {
        Disconnect();
        throw;
    }
    const bool result = Connected;
    Disconnect();
    // LastMessage is never cleared, so after a success this may be the text of an older failure;
    // the return value decides.
    message = LastMessage;
    return result;
}

} // namespace pollara
