/*
 * Lets a test fill display lists, fake a poll, run the export and check the workbook that reached
 * the disk. Add puts a record into the environment, Polled gives it values and a poll time, Open
 * starts the export file, and Saved reads it back under the controller's current FileName. The
 * controller works on the same lists and takes its time from Clock, which moves just when the test
 * sets it. Its callbacks count environment changes and collect the times of automatic exports.
 */
#pragma once
// A program's directory, display lists and an export controller on a clock the test sets.
#include "export/ExportController.h"
#include "export/XlsxReadBack.h"
#include "model/DateTime.h"
#include "storage/Environment.h"
#include "support/CoreApplication.h"
#include "support/DisplayFixtures.h"
#include "support/ScriptedPrompts.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace pollara::test {

class ExportTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { pollara::test::EnsureCoreApplication(); }

    ExportTest() {
        Controller = std::make_unique<TExportController>(Environment.AcqDisplays,
                                                         Environment.Window, Prompts, Home.path());
        Controller->Now = [this] { return Clock; };
        Controller->MarkEnvironmentChanged = [this] { ++EnvironmentChanges; };
        // Manual exports are left out, so the list shows what the schedule alone produced.
        QObject::connect(Controller.get(), &TExportController::ExportsWritten,
                         [this](TExportKind kind, int, const QDateTime& when) {
                             if (kind == TExportKind::Automatic) AutomaticExports.push_back(when);
                         });
    }
    // The controller goes first, while the lists, prompts and directory it was given still exist.
    ~ExportTest() override { Controller.reset(); }

    TTarsaSeriesDisplay& Add(int type, const QString& address, uint8_t major = 1, uint8_t minor = 3,
                             uint8_t release = 3) {
        Environment.AcqDisplays[size_t(type)].push_back(
            MakeDisplay(type, address, major, minor, release));
        return *Environment.AcqDisplays[size_t(type)].back();
    }

    // Marks the display as read at `when` with the given live values (code, text).
    static void Polled(TTarsaSeriesDisplay& display, const QDateTime& when,
                       std::vector<std::pair<int, QString>> values) {
        // Clears an earlier failure as well; codes not passed in keep their former text.
        display.LastPollTime = ToDateTime(when);
        display.CommStatus = status::Waiting;
        display.StatusDetail.clear();
        for (auto& [code, text] : values)
            display.LiveValues[size_t(code)] = text;
    }

    bool Open(const QString& name = QStringLiteral("Line A")) {
        Controller->FileName = name;
        return Controller->OpenExportFile();
    }

    // The workbook as it is on disk once every save has been written.
    ReadWorkbook Saved() {
        // Waiting comes first, since a read during a save could find an old or partial file.
        Controller->WaitForSaves();
        QCoreApplication::processEvents(); // the saves' reports
        return ReadXlsx(Controller->ExportFilePath(Controller->FileName));
    }

    static QString Date(const QDateTime& when) { return SystemShortDateText(when.date()); }
    static QString Time(const QDateTime& when) { return SystemLongTimeText(when.time()); }

    QTemporaryDir Home;
    TEnvironmentData Environment;
    TScriptedPrompts Prompts;
    QDateTime Clock{QDate(2026, 12, 15), QTime(10, 0, 0)};
    int EnvironmentChanges = 0;
    std::vector<QDateTime> AutomaticExports;
    std::unique_ptr<TExportController> Controller;
};

} // namespace pollara::test
