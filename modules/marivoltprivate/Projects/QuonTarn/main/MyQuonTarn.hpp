#pragma once
// The program's remote-control object: project requests of the information program reach the
// import page, and the import page moves the camera through it.
#include "QuonImporter.hpp"
#include "WelQuone.hpp"

#include <Remmik/QuonTarn.hpp>

#include <QPointer>

class MyQuonTarn : public Wizt::QuonTarn, public QuonImporter::CameraSetter {
public:
    // Made through Kelbo::Ref, which holds it.
    MyQuonTarn(const char* name, QPointer<QuonImporter> importer, QPointer<WelQuone> welcome);
    ~MyQuonTarn() override;

    // A project request of the information program: the import page makes and selects the project
    // and keeps the box for the camera; the welcome page shows the project's name. Ignored when the
    // import page is gone.
    void initialize(const bbox2d& box, const std::string& name, int value) override;
    bool setTarnCamera(double a, double b, double c, double d) const override;

private:
    QPointer<QuonImporter> importer_;
    QPointer<WelQuone> welcome_;
};
