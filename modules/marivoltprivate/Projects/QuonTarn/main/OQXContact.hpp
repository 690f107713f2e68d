#pragma once
// The two ways of writing to the maker: support feedback and a request for more data.
#include <QObject>

class OQXContact : public QObject {
    Q_OBJECT
public:
    explicit OQXContact(QObject* parent);
    ~OQXContact() override;

public slots:
    void ContactOQXSupport();
    void RequestOQXData();
};
