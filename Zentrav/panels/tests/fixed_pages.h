#pragma once
// A real property page held at a fixed size, as tests of the bars around the pages need it (the
// bar is sized by its largest page), counting how often it applied its typed values.
#include <QSize>

class ZTCard;

template <class Page>
class FixedSizePage : public Page {
public:
    FixedSizePage(ZTCard* card, QSize size) : Page(card), size_(size) {}
    int applies = 0;

protected:
    void OnApply() override
    {
        ++applies;
        Page::OnApply();
    }
    bool OnInitPage() override
    {
        const bool ok = Page::OnInitPage();
        this->setFixedSize(size_);
        return ok;
    }

private:
    QSize size_;
};
