/*
 * Lets the user edit the own values of one list row and keeps the database and the list in step.
 * The view's ownValuesRequested signal carries a row number to editRow, which looks up the item,
 * fills a dialog from the database and, on acceptance, stores the result before it refreshes the
 * list model.
 */
#include "app/offer_override_command.h"

#include "app/main_window.h"
#include "base/ui/prompt_dialog.h"
#include "base/ui/screen_fit.h"
#include "convert/listing_rules_store.h"
#include "convert/ui/offer_override_dialog.h"
#include "items/offer_overrides.h"
#include "items/ui/item_list_model.h"
#include "items/ui/item_list_view.h"
#include "store/db_messages.h"

namespace quorlin::app {

OfferOverrideCommand::OfferOverrideCommand(MainWindow& window, const MainWindowUi& ui)
    : QObject(&window), m_window(window), m_list(ui.itemTable) {
    connect(m_list, &ItemListView::ownValuesRequested, this, &OfferOverrideCommand::editRow);
}

void OfferOverrideCommand::editRow(int row) {
    if (row < 0 || row >= m_list->itemModel()->rowCount()) {
        return;
    }
    // A copy, so the item stays the same while the dialog's event loop runs, whatever happens to
    // the model meanwhile.
    const ItemRow item = m_list->itemModel()->item(row);
    if (item.numIid.empty()) {
        prompts().warn(&m_window, QStringLiteral("提示"), QStringLiteral("该行的地址中没有宝贝编号"));
        return;
    }
    try {
        const Database& db = m_window.database();
        OfferOverrideDialog dialog(item.numIid, item.title, offerOverride(db, item.numIid),
                                   readListingRules(db).rules, &m_window);
        fitIntoScreen(dialog);
        if (dialog.exec() != QDialog::Accepted) {
            return;
        }
        storeOfferOverride(db, dialog.values());
        // Reads the whole set back after the store; when the store throws, this is skipped and the
        // list keeps its old marks.
        m_list->itemModel()->setOwnValues(offerOverrides(db));
    } catch (const std::exception& e) {
        prompts().error(&m_window, QStringLiteral("错误"), QString::fromStdString(commandErrorMessage(e)));
    }
}

} // namespace quorlin::app
