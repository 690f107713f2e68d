/*
 * Takes project requests over HTTP and can place the camera above a 2D box. communicate() checks a
 * request, queues it and answers at once; runPending() later hands the queue to the virtual
 * initialize(), one request at a time, from the Qt event loop. setCamera() stands apart from that
 * queue: it computes a view with topView() and writes it into the network's camera. The publishing
 * of the view's position is a third path, through must_update() and update().
 */
#include <Wizt/QuonTarn.hpp>

#include <Eagle/BoundingBox.hpp>
#include <Wizt/ProjectRequest.hpp>
#include <Wizt/VAction.hpp>
#include <Wizt/VFrameBuffer.hpp>
#include <Wizt/Vprintf.hpp>

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <deque>
#include <exception>

namespace Wizt {

bool QuonInfoSender::publish(const std::string& position)
{
    last_ = position;
    return false;
}

struct QuonTarn::Pending {
    QObject context; // the scheduled runs go with it
    std::deque<ProjectRequest> requests;
    bool running = false;
};

QuonTarn::QuonTarn(const std::string& name, int order, const CreationPreferencesPtr& preferences)
    : HTTPServer(name, order, preferences), pending_(std::make_unique<Pending>())
{
    viewer = addInput(typeid(VFrameBuffer), "viewer", "");
    publish = addInput(typeid(Kelbo::StrongPtr<VAction, VAction>), "Publish", "");
    enableLiveUpdates = addInput(typeid(bool), "EnableLiveUpdates", "false");
    boundingBox = addInput(typeid(Kelbo::StrongPtr<Eagle::BoundingBox, Kelbo::InterfaceBase>), "BoundingBox", "");
}

QuonTarn::~QuonTarn() = default;

void QuonTarn::initialize(const bbox2d&, const std::string&, int) {}

// Puts the eye straight above the centre of the box, so high that the longer side fills the angle.
// For a box of 100 by 50 and 90 degrees the height is 50 / tan(45 degrees) = 50 above the ground.
// The corners may come in either order, since only their mean and absolute differences count.
VCamera QuonTarn::topView(const bbox2d& box, double fieldOfView, double ground)
{
    const double cx = (box[0] + box[2]) / 2, cy = (box[1] + box[3]) / 2;
    const double extent = std::max(std::fabs(box[2] - box[0]), std::fabs(box[3] - box[1]));
    // Outside 0 to 180 degrees the tangent of the half angle gives no usable height, so 45 is
    // taken; NaN fails both comparisons and ends there too. The division by 360 below halves the
    // angle and turns it into radians in one step.
    const double angle = fieldOfView > 0 && fieldOfView < 180 ? fieldOfView : 45;
    // A box without extent is still looked at, from one unit above.
    const double height = extent > 0 ? extent / 2 / std::tan(angle * M_PI / 360) : 1;
    return VCamera(Eagle::PhysicalSpace::point(cx, cy, ground + height), Eagle::PhysicalSpace::point(cx, cy, ground),
                   Eagle::PhysicalSpace::bivector(0, 1, 0), angle);
}

bool QuonTarn::setCamera(const bbox2d& box) const
{
    const VObjectPtr camera = VObject::find("Camera");
    if (!camera)
        return false;
    // The slot is recognised by its content, not its name: the first global value whose text reads
    // as a VCamera is used. Its field of view is kept, while position and direction come from the
    // box.
    for (const SlotPtr& slot : camera->getSlots()) {
        const ParameterPtr& parameter = slot->getParameter();
        const ValueBasePtr value = parameter ? parameter->getGlobalValue() : ValueBasePtr();
        VCamera current;
        // Through its text: the camera's value class is its own library's.
        if (!value || !VValueTrait<VCamera>::setValueFromText(current, value->Text()))
            continue;
        if (!value->setValueFromText(VValueTrait<VCamera>::Text(topView(box, current.fieldOfView))))
            return false;
        // The value was changed in place, so the change has to be announced separately.
        parameter->notifyValueChange(value, ValuePoolPtr(), "", ValueNotifierRef(), nullptr, nullptr);
        return true;
    }
    return false;
}

std::string QuonTarn::greeting(int)
{
    return "QuonTarn control server " + Name() + "\n";
}

std::string QuonTarn::help(HelpType type) const
{
    const std::string text =
        "GET /project?x0=X0&y0=Y0&x1=X1&y1=Y1&name=NAME&n=N\n"
        "  makes the project NAME (percent-encoded UTF-8) and frames the box (X0, Y0)-(X1, Y1) when\n"
        "  the 3D view opens; N is an optional integer. Answers 200 when the request is taken, 400 with\n"
        "  the reason when it is refused.\n"
        "GET /\n"
        "  this text.\n";
    if (type == HTML)
        return "<pre>" + text + "</pre>";
    return text;
}

HTTPServer::Answer QuonTarn::communicate(const std::string& target, int connection)
{
    const std::size_t question = target.find('?');
    // Without a '?' the position is npos and substr() takes the whole target.
    const std::string path = target.substr(0, question);
    Answer answer;
    // Only a bare "/" gives the help text; "/" with a query goes on to the base class.
    if (path == "/" && question == std::string::npos) {
        answer.body = greeting(connection) + "\n" + help(PlainText);
        return answer;
    }
    if (path != "/project")
        return HTTPServer::communicate(target, connection);

    ProjectRequest request = ProjectRequest::parse(question == std::string::npos ? "" : target.substr(question + 1));
    if (!request.accepted) {
        answer.status = 400;
        answer.body = "project request refused: " + request.reason + "\n";
        return answer;
    }
    // The name has to be read before the request is moved into the queue.
    answer.body = "project request taken: " + request.name + "\n";
    pending_->requests.push_back(std::move(request));
    // A delay of zero runs the request once control is back in the event loop, so the client does
    // not wait for initialize(). The answer thus says only that the request was taken; a later
    // failure shows up in the diagnostics alone.
    QTimer::singleShot(0, &pending_->context, [this]() { runPending(); });
    return answer;
}

void QuonTarn::runPending()
{
    // A dialog of `initialize` runs an event loop of its own: requests arriving meanwhile wait for
    // the outer run instead of starting inside the one in progress.
    if (pending_->running)
        return;
    pending_->running = true;
    while (!pending_->requests.empty()) {
        const ProjectRequest request = std::move(pending_->requests.front());
        pending_->requests.pop_front();
        // Asked again before each request, since the previous initialize() may have changed the
        // network. What is still queued is then dropped, not kept for later.
        if (!isInNetwork() || !isRequestProcessingEnabled()) {
            pending_->requests.clear();
            break;
        }
        // An exception that got out would leave `running` set, and no later request would ever
        // start.
        try {
            initialize(request.box, request.name, request.value);
        } catch (const std::exception& e) {
            Vprintf(0, "%s: project request %s failed: %s\n", Name().c_str(), request.name.c_str(), e.what());
        } catch (...) {
            Vprintf(0, "%s: project request %s failed\n", Name().c_str(), request.name.c_str());
        }
    }
    pending_->running = false;
}

bool QuonTarn::must_update(const VRequest& request, double precision) const
{
    const ValueBasePtr live =
        enableLiveUpdates ? enableLiveUpdates->getValueBase(request.getValuePool()) : ValueBasePtr();
    // A missing slot or value counts as off, and even when on, the base class must also ask for
    // the update.
    return live && live->Text() == "true" && HTTPServer::must_update(request, precision);
}

bool QuonTarn::update(VRequest& request, double)
{
    const ValueBasePtr view = viewer ? viewer->getValueBase(request.getValuePool()) : ValueBasePtr();
    sender_.publish(view ? view->Text() : std::string());
    return true;
}

} // namespace Wizt
