#include "MyQuonTarn.hpp"

MyQuonTarn::MyQuonTarn(const char* name, QPointer<QuonImporter> importer, QPointer<WelQuone> welcome)
    : Wizt::QuonTarn(name, 0, Wizt::CreationPreferencesPtr()), importer_(importer), welcome_(welcome)
{
    if (importer_)
        importer_->setCameraSetter(this);
}

MyQuonTarn::~MyQuonTarn()
{
    if (importer_ && importer_->cameraSetter() == this)
        importer_->setCameraSetter(nullptr);
}

bool MyQuonTarn::setTarnCamera(double a, double b, double c, double d) const
{
    return setCamera(Wizt::QuonTarn::bbox2d{a, b, c, d});
}
