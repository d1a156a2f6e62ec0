/*
 * Opens the rules dialog modally from the menu and joins it to the window's database, the offer
 * service and the selected list row. The stored rules are read before the dialog is built; the
 * dialog writes them back through the save callback while it is still open.
 */
#include "app/listing_rules_command.h"

#include "acquire/offer_request.h"
#include "app/listing_rules_dialog.h"
#include "app/main_window.h"
#include "base/ui/prompt_dialog.h"
#include "base/ui/screen_fit.h"
#include "convert/listing_rules_store.h"
#include "items/ui/item_list_model.h"
#include "items/ui/item_list_view.h"
#include "store/db_messages.h"

#include <QAction>
#include <QCheckBox>

#include <stdexcept>

namespace quorlin::app {

ListingRulesCommand::ListingRulesCommand(MainWindow& window, const MainWindowUi& ui)
    : QObject(&window), m_window(window), m_list(ui.itemTable), m_pagePrice(ui.pagePriceBox) {
    connect(ui.menuListingRules, &QAction::triggered, this, &ListingRulesCommand::openListingRules);
}

void ListingRulesCommand::openListingRules() {
    MainWindow& window = m_window;
    std::string offer;
    std::string pagePrice;
    // With several rows selected, the first number returned gives the sample. An empty offer tells
    // the dialog that nothing is selected, an empty pagePrice that the page price is not to be
    // used.
    if (const std::vector<int> selected = m_list->selectedRowNumbers(); !selected.empty()) {
        const ItemRow& row = m_list->itemModel()->item(selected.front());
        offer = row.numIid;
        if (m_pagePrice->isChecked()) {
            pagePrice = row.salePrice;
        }
    }
    // The dialog's fetch runs on its own thread: it gets its own copy of the service settings.
    const ServiceConnection app = window.serviceApp();
    auto fetch = [app](const std::string& number, const std::atomic<bool>& cancel) {
        const ServiceReply reply = requestOffer(app, number, nullptr, &cancel);
        // A missing reply is turned into an exception, because the dialog's worker catches that
        // and shows its text.
        if (!reply.arrived()) {
            throw std::runtime_error(reply.failure.empty() ? "没有回复" : reply.failure);
        }
        return reply.body;
    };
    try {
        const StoredListingRules stored = readListingRules(window.database());
        ListingRulesDialog dialog(stored.rules, fetch, offer, pagePrice, &window);
        dialog.setSave([&window](const ListingRules& rules) { writeListingRules(window.database(), rules); });
        // The dialog emits this after failed fetches too, so the quota is refreshed either way.
        connect(&dialog, &ListingRulesDialog::fetchEnded, &window, &MainWindow::refreshQuota);
        dialog.setOwnValues(
            [&window](const std::string& number) { return offerOverride(window.database(), number); });
        fitIntoScreen(dialog);
        dialog.exec();
    } catch (const std::exception& e) {
        prompts().error(&window, QStringLiteral("错误"), QString::fromStdString(commandErrorMessage(e)));
    }
}

} // namespace quorlin::app
