/*
 * Reads a display's settings into a snapshot, puts a saved snapshot back, and applies given field
 * texts to a display. Both ways of writing first check every field against the record, and only
 * then write, read the display back and compare its user setup block byte for byte. The pacing
 * time travels apart from the other fields: it is set in the display's record before the write and
 * put back there when the write or its verification fails. The session's memory images are shared
 * by all operations, so a block has to be copied out before the next read.
 */
#include "fleet/FleetOperations.h"

#include "programming/NetTarsa.h"

#include <QCryptographicHash>

#include <stdexcept>

namespace pollara {

namespace {

// Copies the image, so the result stays as it is when the session reads again. The unit's own
// length is used only when it shortens the image: with a 512 byte image, 300 gives 300 bytes,
// while 0 or 600 gives all 512.
QByteArray BlockRead(TProgrammingSession& session, bool system) {
    const std::span<uint8_t> image = system ? session.SystemMemory() : session.UserSetupMemory();
    size_t length = image.size();
    // The session knows how long the unit said its blocks are.
    if (const auto* link = dynamic_cast<const TNetTarsa*>(&session)) {
        const uint16_t told = system ? link->SystemBlockLength : link->UserSetupBlockLength;
        if (told > 0 && told < length) length = told;
    }
    return QByteArray(reinterpret_cast<const char*>(image.data()), qsizetype(length));
}

TFleetOutcome Outcome(const QString& address, TFleetResult result, const QString& reason = {}) {
    TFleetOutcome outcome;
    outcome.Address = address;
    outcome.Result = result;
    outcome.Reason = reason;
    return outcome;
}

// Expects blocks that differ. The common length is compared first, so the last message is reached
// only when one block is the beginning of the other. Written 0a and read 0c at index 5 gives "the
// display holds 0c at USERSETUP byte 5, 0a was written".
QString FirstByteDifference(const QByteArray& written, const QByteArray& read) {
    for (qsizetype i = 0; i < std::min(written.size(), read.size()); ++i)
        if (written[i] != read[i])
            return QStringLiteral("the display holds %1 at USERSETUP byte %2, %3 was written")
                .arg(uint8_t(read[i]), 2, 16, QChar(u'0'))
                .arg(i)
                .arg(uint8_t(written[i]), 2, 16, QChar(u'0'));
    return QStringLiteral("the display's USERSETUP block is %1 bytes long, %2 were written")
        .arg(read.size())
        .arg(written.size());
}

// Writes `edited` (and the record's pacing) with the page's Write, reads the display back and
// compares its block with what was written. Empty on success, else why it failed.
QString WriteAndVerify(TParamOperations& operations, TProgrammingSession& session,
                       TTarsaSeriesDisplay& display, const TSettingsTexts& edited) {
    const TParamOutcome write = operations.Write(display, edited);
    if (!write.Ok) return write.Message;
    // Taken before Read, because both blocks come out of the same session image; taken afterwards,
    // the comparison would match itself.
    const QByteArray written = BlockRead(session, false);
    const TParamOutcome read = operations.Read(display);
    if (!read.Ok) return QStringLiteral("written, but the read back failed: ") + read.Message;
    const QByteArray now = BlockRead(session, false);
    if (now != written) return FirstByteDifference(written, now);
    return {};
}

// The three values change under one lock, so that no reader holding FieldLock sees a mix of old
// and new pacing.
void SetPacing(TTarsaSeriesDisplay& display, const TTarsaSeriesDisplayFields& from) {
    std::lock_guard lock(display.FieldLock);
    display.PacingTime = from.PacingTime;
    display.PacingTimeType = from.PacingTimeType;
    display.PacingTimeMinSec = from.PacingTimeMinSec;
}

// The text the page takes for a snapshot's field: its shown text, or for the pacing time the
// stored hundredths as seconds per piece.
QString TextToWrite(const TTarsaSeriesDisplayFields& record, const TPageFieldName& name,
                    const TSnapshotField& field) {
    // A page field without a Field pointer is the pacing time. It is worked out on a copy of the
    // record, so that its other pacing settings take part and the record stays unchanged.
    if (name.Field) return field.Text;
    TTarsaSeriesDisplayFields pacing = record;
    pacing.PacingTime = field.Value;
    return PacingSecondsText(pacing);
}

} // namespace

// Two sets of definitions get the same digest when names (ignoring case), offsets, sizes, flags
// and order agree. The result is the first 16 hexadecimal digits, that is 8 bytes, of the SHA-256.
// Snapshots carry this text, so a change to what is hashed makes saved ones differ from new ones.
QString DefinitionsDigest(const TParamDefinitions& definitions) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const auto* list : {&definitions.SystemDefs, &definitions.UserSetupDefs}) {
        for (const TParamDef& def : *list) {
            hash.addData(def.Name().toUpper().toLatin1());
            // The leading zero ends the name, and the offset goes in low byte first: 0x0123
            // becomes 23 01.
            const char layout[] = {0, char(def.Offset & 0xFF), char(def.Offset >> 8),
                                   char(def.Size), char(def.Flags)};
            hash.addData(QByteArrayView(layout, sizeof layout));
        }
        // Closes each list, so that a definition moved from the end of the first to the start of
        // the second changes the digest.
        hash.addData(QByteArrayView("\1", 1));
    }
    return QString::fromLatin1(hash.result().toHex().left(16));
}

// A snapshot that could not be read still carries address, name and type, taken from the record
// before the scan, together with the reason. Callers must look at Read before they use the rest.
TDisplaySnapshot ReadDisplaySnapshot(TParamOperations& operations, TProgrammingSession& session,
                                     TTarsaSeriesDisplay& display) {
    TDisplaySnapshot snapshot;
    const TTarsaSeriesDisplayFields before = display.Snapshot();
    snapshot.Address = before.DisplayAddress;
    snapshot.Name = before.DisplayName;
    snapshot.Type = before.DisplayType;
    const TParamOutcome scan = operations.ScanForVersion(display);
    if (!scan.Ok) {
        snapshot.Reason = scan.Message.isEmpty() ? QStringLiteral("not read") : scan.Message;
        return snapshot;
    }
    // Taken again after the scan, so that firmware and fields reflect what the scan left in the
    // record.
    const TTarsaSeriesDisplayFields fields = display.Snapshot();
    snapshot.Read = true;
    snapshot.Firmware = FirmwareText(fields);
    const TParamVersion loaded =
        session.ParamDefinitions().LoadedParamsVersion.value_or(TParamVersion{});
    snapshot.DefinitionsVersion = FirmwareText(loaded.Major, loaded.Minor, loaded.Release);
    snapshot.DefinitionsDigest = DefinitionsDigest(session.ParamDefinitions());
    snapshot.Fields = SnapshotFields(fields);
    snapshot.SystemBlock = BlockRead(session, true);
    snapshot.UserSetupBlock = BlockRead(session, false);
    return snapshot;
}

QString FleetResultText(TFleetResult result) {
    switch (result) {
    case TFleetResult::Verified:
        return QStringLiteral("written and verified");
    case TFleetResult::Unchanged:
        return QStringLiteral("unchanged");
    case TFleetResult::Refused:
        return QStringLiteral("refused");
    case TFleetResult::Failed:
        return QStringLiteral("failed");
    case TFleetResult::Cancelled:
        return QStringLiteral("cancelled");
    }
    return {};
}

// Returns the first reason against a restore, or an empty text when it may go ahead. Type,
// firmware and definitions come first, since field values are only comparable when these agree.
QString RestoreRefusal(const TDisplaySnapshot& saved, const TDisplaySnapshot& now,
                       const TTarsaSeriesDisplayFields& record) {
    if (saved.Type != now.Type)
        return QStringLiteral("the display is a %1 display, the snapshot's a %2 display")
            .arg(DisplayTypeKey(now.Type), DisplayTypeKey(saved.Type));
    if (saved.Firmware != now.Firmware)
        return QStringLiteral("the display has firmware %1, the snapshot's has %2")
            .arg(now.Firmware, saved.Firmware);
    // The digest is compared as well as the version, which catches definitions that were edited
    // under an unchanged version number.
    if (saved.DefinitionsVersion != now.DefinitionsVersion ||
        saved.DefinitionsDigest != now.DefinitionsDigest)
        return QStringLiteral("the parameter definitions of firmware %1 differ from the "
                              "snapshot's")
            .arg(now.Firmware);
    // Only differing fields are examined, so a read-only field that already holds the saved value
    // does not stop the restore.
    for (const TSettingsDifference& difference : CompareDisplay(saved, now)) {
        const TPageFieldName* name = FindPageField(difference.Field);
        const TSnapshotField* field = now.FindField(difference.Field);
        const TSnapshotField* wanted = saved.FindField(difference.Field);
        if (!name || !field || !wanted)
            return QStringLiteral("the display and the snapshot differ in %1")
                .arg(difference.Label);
        if (!field->Editable)
            return QStringLiteral("%1 differs and is read-only on this display")
                .arg(difference.Label);
        // The page's own check of the text the snapshot holds.
        QString text = TextToWrite(record, *name, *wanted);
        const QString refusal = CheckPageText(record, *name, text);
        if (!refusal.isEmpty()) return refusal;
    }
    return {};
}

// Works from a fresh read, not from what the record held earlier. Nothing is written until all
// differing fields have passed, so a refusal leaves both the display and its record's pacing
// alone.
TFleetOutcome RestoreDisplay(TParamOperations& operations, TProgrammingSession& session,
                             TTarsaSeriesDisplay& display, const TDisplaySnapshot& saved) {
    const TDisplaySnapshot now = ReadDisplaySnapshot(operations, session, display);
    if (!now.Read) return Outcome(saved.Address, TFleetResult::Failed, now.Reason);
    const TTarsaSeriesDisplayFields before = display.Snapshot();
    const QString refusal = RestoreRefusal(saved, now, before);
    if (!refusal.isEmpty()) return Outcome(saved.Address, TFleetResult::Refused, refusal);
    const std::vector<TSettingsDifference> differences = CompareDisplay(saved, now);
    if (differences.empty()) return Outcome(saved.Address, TFleetResult::Unchanged);

    TTarsaSeriesDisplayFields record = before;
    TSettingsTexts edited;
    for (const TSettingsDifference& difference : differences) {
        // Neither pointer can be null here: RestoreRefusal went through the same differences and
        // refused any field missing from the page or the snapshot.
        const TPageFieldName& name = *FindPageField(difference.Field);
        const TSnapshotField& field = *saved.FindField(difference.Field);
        QString text = TextToWrite(before, name, field);
        QString failure = CheckPageText(before, name, text);
        if (failure.isEmpty()) PutPageText(record, name, text, edited, failure);
        if (!failure.isEmpty()) return Outcome(saved.Address, TFleetResult::Refused, failure);
        // The stored pacing time goes back as it was, to the hundredth.
        if (!name.Field) record.PacingTime = field.Value;
    }
    // The write takes the pacing from the display's record, so it has to be there first.
    SetPacing(display, record);
    const QString failure = WriteAndVerify(operations, session, display, edited);
    if (!failure.isEmpty()) {
        // This undoes the record only. When the read back or the comparison failed, the display
        // itself may already hold the new settings.
        SetPacing(display, before);
        return Outcome(saved.Address, TFleetResult::Failed, failure);
    }
    TFleetOutcome outcome = Outcome(saved.Address, TFleetResult::Verified);
    for (TSettingsDifference difference : differences) {
        // CompareDisplay was given the snapshot first, so its Was is the saved value. With 5 saved
        // and 7 on the display, the difference says 5 to 7 and the report has to say 7 to 5.
        std::swap(difference.Was, difference.Now); // from what the display held to the snapshot's
        outcome.Written.push_back(difference);
    }
    return outcome;
}

QString FieldTextsText(const std::vector<TFieldText>& texts) {
    QStringList words;
    for (const TFieldText& text : texts)
        words << QLatin1String(text.Field->Name) + u'=' + text.Text;
    return words.join(u' ');
}

// Collects the refusals of all fields instead of stopping at the first, so that a user can correct
// them together. It works on copies and sends nothing; an empty list means the texts can be
// written.
QStringList CheckFieldTexts(const TTarsaSeriesDisplayFields& display,
                            const std::vector<TFieldText>& texts) {
    QStringList refusals;
    TTarsaSeriesDisplayFields record = display;
    TSettingsTexts edited;
    for (const TFieldText& entry : texts) {
        QString text = entry.Text;
        QString failure = CheckPageText(display, *entry.Field, text);
        if (failure.isEmpty()) PutPageText(record, *entry.Field, text, edited, failure);
        if (!failure.isEmpty()) refusals << failure;
    }
    if (!refusals.isEmpty()) return refusals;
    // What Write would send: a text with more decimals than the display stores is refused
    // here, before any display is written.
    try {
        // Called only for the exception it throws on a value it cannot convert; the result is
        // dropped. It needs all fields in place, hence the return above when one was refused.
        UserSetupValues(record, edited);
    } catch (const std::exception& failure) {
        refusals << QString::fromStdString(failure.what());
    }
    return refusals;
}

TFleetOutcome ApplyToDisplay(TParamOperations& operations, TProgrammingSession& session,
                             TTarsaSeriesDisplay& display, const std::vector<TFieldText>& texts) {
    const TTarsaSeriesDisplayFields before = display.Snapshot();
    const QString address = before.DisplayAddress;
    const QStringList refusals = CheckFieldTexts(before, texts);
    if (!refusals.isEmpty())
        return Outcome(address, TFleetResult::Refused, refusals.join(QStringLiteral("  ")));
    TTarsaSeriesDisplayFields record = before;
    TSettingsTexts edited;
    const std::vector<TSnapshotField> shownBefore = SnapshotFields(before);
    TFleetOutcome outcome = Outcome(address, TFleetResult::Unchanged);
    for (const TFieldText& entry : texts) {
        QString text = entry.Text, failure;
        // The results are not looked at: CheckFieldTexts has just passed the same texts against
        // the same record.
        CheckPageText(before, *entry.Field, text);
        PutPageText(record, *entry.Field, text, edited, failure);
        for (const TSnapshotField& shown : shownBefore) {
            if (shown.Field != QLatin1String(entry.Field->Name)) continue;
            // Pacing is compared by its stored value, since different texts can stand for the same
            // hundredths.
            const bool same =
                entry.Field->Field ? shown.Text == text : record.PacingTime == before.PacingTime;
            // One changed field is enough to write. The result is provisional: a failed write or
            // verification below returns Failed instead.
            if (!same) outcome.Result = TFleetResult::Verified;
        }
    }
    // Every field holds the text already: nothing is written.
    if (outcome.Result == TFleetResult::Unchanged) return outcome;
    SetPacing(display, record);
    const QString failure = WriteAndVerify(operations, session, display, edited);
    if (!failure.isEmpty()) {
        SetPacing(display, before);
        return Outcome(address, TFleetResult::Failed, failure);
    }
    // The new texts come from the record after the read back, not from the input. Each requested
    // field is reported, including those whose text did not change. Old and new are paired by
    // index, which relies on SnapshotFields giving the same order both times.
    const std::vector<TSnapshotField> shownNow = SnapshotFields(display.Snapshot());
    for (const TFieldText& entry : texts)
        for (size_t i = 0; i < shownBefore.size() && i < shownNow.size(); ++i)
            if (shownBefore[i].Field == QLatin1String(entry.Field->Name))
                outcome.Written.push_back({address, shownBefore[i].Field, shownBefore[i].Label,
                                           shownBefore[i].Text, shownNow[i].Text});
    return outcome;
}

} // namespace pollara
