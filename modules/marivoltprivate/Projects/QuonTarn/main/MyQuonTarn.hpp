#pragma once
// The program's remote-control object: project requests of the information program reach the
// import page, and the import page moves the camera through it.
#include "QuonImporter.hpp"
#include "WelQuone.hpp"

#include <Wizt/QuonTarn.hpp>

#include <QPointer>

class MyQuonTarn : public Wizt::QuonTarn, public QuonImporter::CameraSetter {
public:
    // Made through Kelbo::Ref, which holds it.
    MyQuonTarn(const char* name, QPointer<QuonImporter> importer, QPointer<WelQuone> welcome);
    ~MyQuonTarn() override;

    bool setTarnCamera(double a, double b, double c, double d) const override;

private:
    QPointer<QuonImporter> importer_;
    QPointer<WelQuone> welcome_;
};
