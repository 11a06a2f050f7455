#pragma once
// The program's one session object: the device session over the programming link, with the
// value codec on its memory images and the definitions of the unit's version. The parameter
// operations use it through TProgrammingSession.
//
//     TLbk2Com session;
//     QString value = "USERSETUP_LowPreset";
//     if (session.ReadAllSettings(channel, address, message) && session.GetParameterText(value))
//         ...                                   // value holds "1500"
#include "programming/NetTarsa.h"
#include "programming/ParamCodec.h"
#include "programming/ProgrammingSession.h"

namespace pollara {

class TLbk2Com : public TNetTarsa, public TProgrammingSession {
  public:
    using TNetTarsa::TNetTarsa;

    bool ReadAllSettings(const ChannelSettings& channel, uint16_t address,
                         QString& message) override {
        return TNetTarsa::ReadAllSettings(channel, address, message);
    }
    bool WriteUserSettings(const ChannelSettings& channel, uint16_t address,
                           QString& message) override {
        return TNetTarsa::WriteUserSettings(channel, address, message);
    }
    bool ReadVersion(const ChannelSettings& channel, uint16_t address,
                     const QString& programDirectory, QString& message, uint8_t& major,
                     uint8_t& minor, uint8_t& release) override {
        return TNetTarsa::ReadVersion(channel, address, programDirectory, message, major, minor,
                                      release);
    }
    bool WriteMayBePartial() const override { return WriteStarted; }
    void DropConnection() override { Disconnect(); }
    void ReleasePort() override { ClosePort(); }
    TParamDefinitions& ParamDefinitions() override { return Definitions; }
    std::span<uint8_t> SystemMemory() override { return SystemImage; }
    std::span<uint8_t> UserSetupMemory() override { return UserSetupImage; }

    // The value codec on the images; an unknown name leaves its text in LastMessage.
    bool GetParameterText(QString& text, bool asText = false);
    bool SetParameterText(const QString& name, const QString& value, bool asText = false);
    // Shows a number text that does not convert.
    std::function<void(const QString&)> Warning;
};

} // namespace pollara
