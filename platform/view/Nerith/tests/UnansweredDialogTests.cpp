// A modal box nobody answers fails the running test with its title and text and is rejected, so no
// test hangs on a box it did not expect (qtarn/UnansweredDialogs.hpp, installed with the test
// application).
#include <qtarn/TestApplication.hpp>

#include <QApplication>
#include <QMessageBox>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

void showUnexpectedBox()
{
    QMessageBox::warning(nullptr, "Unerwartet", "Niemand antwortet");
}

TEST(UnansweredDialogs, FailTheTestWithTheirTitleAndTextAndAreRejected)
{
    qtarn::testApplication<QApplication>("NerithTests");
    EXPECT_NONFATAL_FAILURE(showUnexpectedBox(), "a modal dialog nobody answered: \"Unerwartet\": Niemand antwortet");
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

} // namespace
