#pragma once

// 工具 → 价格与标题规则...: opens the rules dialog on the stored rules and the selected list row,
// and stores what the user confirms. Download runs read the rules when they start.

namespace quorlin::app {

class MainWindow;

void wireListingRules(MainWindow& window);

} // namespace quorlin::app
