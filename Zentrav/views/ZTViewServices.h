#pragma once
// What the displays ask of the application: its label font, version text, number precision,
// cursor digits, the clock of the print header and the restore progress line. The application
// installs its own implementation; tests install theirs. The standard one answers with the
// program's defaults.
#include "gdi/objects.h"
#include "model/ZTGraphicCursor.h"
#include "model/ZTTrace.h"

#include <QDateTime>
#include <QFont>

class QWidget;
class ZTSendToItem;
struct IGlobal;

#include <cstdint>
#include <string>

// Decimals of the spectrum read-outs: frequency (FftHPrecision) and level (FftVPrecision).
struct ZTFftDigits {
    int horizontal = 2;
    int vertical = 1;
};

class IZTViewServices {
public:
    virtual ~IZTViewServices() = default;
    // The application's font (regular weight; callers make it bold where they need).
    virtual zt::gdi::LOGFONT GetAppLogFont() const;
    // The one-line program version text of the print header.
    virtual std::string GetVersionText() const;
    // Decimals of the displays' time texts (the command line's precision option), at least 1.
    virtual int GetNumberPrecision() const { return 3; }
    virtual ZTCursorDigits GetCursorDigits() const { return {}; }
    virtual ZTFftDigits GetFftDigits() const { return {}; }
    // True while a restore places the windows itself: a display frame's first activation then
    // neither maximises it nor tiles the windows.
    virtual bool SkipFirstActivation() const { return false; }
    // Now, for the print header.
    virtual QDateTime Now() const { return QDateTime::currentDateTime(); }
    // The restore progress line while a setup is read (the restore dialog shows it).
    virtual void SetRestoreProgressText(const std::string&) {}
    // Whether a window is the main frame's watch bar (the views cannot see the shell's bars). The
    // systems tree lists measurements only in a tree of that bar.
    virtual bool IsWatchBar(const QWidget*) const { return false; }
    // The application's tool-tip option: whether the displays show their tracking tips.
    virtual bool GetShowToolTip() const { return true; }
    // The application's smart-tab option: a channel bar opens on the page chosen last in another.
    virtual bool GetSmartTab() const { return true; }
    // What new traces take from the application's options (DefaultTraceAlignment).
    virtual ZTTraceOptions GetTraceOptions() const { return {}; }
    // The multiple-record player's pause between records, in milliseconds (the application's
    // play-back delay).
    virtual uint32_t GetPlayBackDelay() const { return 100; }
    // The Send To entries the application read at start-up (any entry of the chain); null when
    // there are none.
    virtual const ZTSendToItem* GetSendToItems() const { return nullptr; }
    // The application's averaging limits: the largest count of averaged acquisitions and the
    // largest averaged record length in samples.
    virtual int64_t GetMaxAvgCount() const { return 32768; }
    virtual int64_t GetMaxAvgLength() const { return 2147483647; }
    // The data-object library's global object the application keeps (not add-refed); null when
    // there is none.
    virtual IGlobal* GetGlobalObject() const { return nullptr; }
};

// A font as Qt draws it for a widget: face through the drawing layer, weight clamped, a positive
// (cell) height turned into the pixel size whose cell matches it.
QFont ZTQFontFromLogFont(const zt::gdi::LOGFONT& lf);

// The services in force. Never null.
IZTViewServices& ZTGetViewServices();
// Installs the application's services (null restores the standard ones); not owned.
void ZTSetViewServices(IZTViewServices* services);
