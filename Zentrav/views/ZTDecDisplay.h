#pragma once
// The decimated deep-memory display that a system in Deep View shows instead of its other views.
// Stand-in until the decimated deep-memory display and its zoom dialog land: it is a full display
// that reports itself as the decimated one, without zoom windows.
#include "views/ZTDisplay.h"

class ZTDecDisplay : public ZTDisplay {
public:
    explicit ZTDecDisplay(QWidget* parent = nullptr);
    ~ZTDecDisplay() override;
    ZTViewKind GetViewKind() const override { return ZTViewKind::DecDisplay; }
};
