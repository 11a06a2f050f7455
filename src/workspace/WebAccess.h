#pragma once
// The web page as the window and pollara-cli run serve it: the feed the lines publish to, the
// live grid made in the window's columns at the end of every pass, and the server, started
// from the settings (its token read then, never kept anywhere else).
#include "model/AcqDisplay.h"
#include "web/WebFeed.h"
#include "web/WebServer.h"
#include "web/WebSettings.h"

#include <memory>

namespace pollara {

// The grid from the displays as they stand, in the window's columns: the value columns under
// the grid's headings, the comm status and the last poll time (the comment and the reset,
// which edit, are left out).
TWebGrid MakeWebGrid(const TAcqDisplayLists& lists);

class TWebAccess {
  public:
    // `links` (may be null) and `home` as the server reads them; `counts` on a server thread.
    TWebAccess(const TLinkStatistics* links, const QString& home,
               std::function<TWebServiceCounts()> counts = {});
    ~TWebAccess();

    // Publishes every pass of `listeners` with the grid of `lists` (read on the poll thread,
    // as the pass's own snapshot is). Both must outlive this object or Detach().
    void Attach(TPassListeners& listeners, const TAcqDisplayLists& lists);
    void Detach();

    // Starts (or restarts) the server with `settings`; stops it when they are not enabled.
    // False with the whole message ("The web page cannot start: ...").
    bool Apply(const TWebSettings& settings, QString& error);
    void Stop();
    bool Running() const { return m_server.Running(); }
    QString Url() const { return m_server.Url(); }
    int Port() const { return m_server.Port(); }

    TWebFeed& Feed() { return m_feed; }

  private:
    TWebFeed m_feed;
    TWebServer m_server;
};

} // namespace pollara
