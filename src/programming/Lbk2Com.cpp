/*
 * Reads and changes parameter texts through a value codec built for each call over the session's
 * definitions and images. Only a failed call overwrites LastMessage; neither call exchanges
 * anything with the unit.
 */
#include "programming/Lbk2Com.h"

namespace pollara {

bool TLbk2Com::GetParameterText(QString& text, bool asText) {
    TParamCodec codec(Definitions, SystemImage, UserSetupImage);
    const bool found = codec.GetParameterText(text, asText);
    if (!found) LastMessage = codec.LastMessage;
    return found;
}

bool TLbk2Com::SetParameterText(const QString& name, const QString& value, bool asText) {
    TParamCodec codec(Definitions, SystemImage, UserSetupImage);
    codec.Warning = Warning;
    const bool found = codec.SetParameterText(name, value, asText);
    if (!found) LastMessage = codec.LastMessage;
    return found;
}

} // namespace pollara
