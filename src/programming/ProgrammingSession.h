#pragma once
// What the parameter operations need of the device session: its three whole operations, the
// drop after a failure, and the definitions and memory images they work on. The program's
// session object (TLbk2Com) provides it over the programming link; tests script it.
#include "fieldcomm/ChannelSettings.h"
#include "programming/ParamDefinitions.h"

#include <QString>

#include <cstdint>
#include <span>

namespace pollara {

class TProgrammingSession {
  public:
    virtual ~TProgrammingSession() = default;

    // Each connects to the unit at `address` on the channel, works and disconnects; false with
    // `message` set on failure. They may throw a std::exception whose what() is the user's text
    // ("Connection has been lost!", a missing definition file).
    virtual bool ReadAllSettings(const ChannelSettings& channel, uint16_t address,
                                 QString& message) = 0;
    virtual bool WriteUserSettings(const ChannelSettings& channel, uint16_t address,
                                   QString& message) = 0;
    // Also loads the definition file of the unit's version from `programDirectory`.
    virtual bool ReadVersion(const ChannelSettings& channel, uint16_t address,
                             const QString& programDirectory, QString& message, uint8_t& major,
                             uint8_t& minor, uint8_t& release) = 0;
    // After a failed WriteUserSettings: true when the failure came after the first chunk had
    // gone out, so the unit may hold part of the new settings.
    virtual bool WriteMayBePartial() const { return false; }
    // Ends a session that a failure left open.
    virtual void DropConnection() = 0;
    // Closes the session's port whatever state the session is in (a unit that went silent
    // never confirms the disconnect): called on the thread that opened it, after every job.
    virtual void ReleasePort() {}

    virtual TParamDefinitions& ParamDefinitions() = 0;
    // The unit's blocks as last read (400h bytes each).
    virtual std::span<uint8_t> SystemMemory() = 0;
    virtual std::span<uint8_t> UserSetupMemory() = 0;
};

} // namespace pollara
