#include <Remmik/QuonTarn.hpp>

#include <Hoxel/BoundingBox.hpp>
#include <Remmik/ProjectRequest.hpp>
#include <Kravo/VAction.hpp>
#include <Wumbel/VFrameBuffer.hpp>
#include <Driftel/VNetwork.hpp>
#include <Wumbel/VRenderObject.hpp>
#include <Kravo/GeometryTraits.hpp>
#include <Driftel/Vprintf.hpp>

#include <QObject>
#include <QSocketNotifier>

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <vector>

namespace Wizt {

bool QuonInfoSender::publish(const std::string& position)
{
    last_ = position;
    return false;
}

// Requests taken on the serving thread, waiting for the thread that enabled serving. The serving
// thread wakes that thread through an event counter of its own (`wake`), watched there, so nothing
// but the queue under `lock` passes between the two (not Qt's event queues, whose locks the race
// checks cannot see).
struct QuonTarn::Pending {
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::unique_ptr<QSocketNotifier> watch; // on the thread that enabled serving; made once
    std::mutex lock;                        // guards requests
    std::deque<ProjectRequest> requests;
    bool running = false; // of the watching thread only

    ~Pending()
    {
        watch.reset();
        ::close(wake);
    }
};

QuonTarn::QuonTarn(const std::string& name, int order, const CreationPreferencesPtr& preferences)
    : HTTPServer(name, order, preferences), pending_(std::make_unique<Pending>())
{
    viewer = addInput(typeid(VFrameBuffer), "viewer", "");
    publish = addInput(typeid(Kelbo::StrongPtr<VAction, VAction>), "Publish", "");
    enableLiveUpdates = addInput(typeid(bool), "EnableLiveUpdates", "false");
    boundingBox = addInput(typeid(Kelbo::StrongPtr<Eagle::BoundingBox, Kelbo::InterfaceBase>), "BoundingBox", "");
}

void QuonTarn::enableRequestProcessing()
{
    if (pending_->wake < 0)
        Vprintf(0, "%s: no event counter, project requests are refused\n", Name().c_str());
    if (!pending_->watch && pending_->wake >= 0) {
        pending_->watch = std::make_unique<QSocketNotifier>(pending_->wake, QSocketNotifier::Read);
        QObject::connect(pending_->watch.get(), &QSocketNotifier::activated, pending_->watch.get(), [this]() {
            uint64_t count = 0;
            if (::read(pending_->wake, &count, sizeof count) == sizeof count)
                runPending();
        });
    }
    HTTPServer::enableRequestProcessing();
}

QuonTarn::~QuonTarn()
{
    // No request may reach communicate or the queue once they are going.
    stopServing();
}

void QuonTarn::initialize(const bbox2d&, const std::string&, int) {}

VCamera QuonTarn::topView(const bbox2d& box, double fieldOfView, double ground)
{
    const double cx = (box[0] + box[2]) / 2, cy = (box[1] + box[3]) / 2;
    const double extent = std::max(std::fabs(box[2] - box[0]), std::fabs(box[3] - box[1]));
    const double angle = fieldOfView > 0 && fieldOfView < 180 ? fieldOfView : 45;
    // A box without extent is still looked at, from one unit above.
    const double height = extent > 0 ? extent / 2 / std::tan(angle * M_PI / 360) : 1;
    return VCamera(Eagle::PhysicalSpace::point(cx, cy, ground + height), Eagle::PhysicalSpace::point(cx, cy, ground),
                   Eagle::PhysicalSpace::bivector(0, 1, 0), angle);
}

namespace {

using Eagle::PhysicalSpace::point;

// The height of the highest point the visible render objects draw in the pool; false when they draw
// nothing.
bool dataTop(const ValuePoolPtr& pool, double& top)
{
    bool any = false;
    for (const VObjectPtr& object : VObject::getObjects()) {
        const auto* render = dynamic_cast<const VRenderObject*>(object.rawptr());
        Eagle::BoundingBox box;
        if (!render || !render->isVisible(pool) || !render->getBoundingBox(pool, box) || box.empty())
            continue;
        top = any ? std::max(top, box.upper()[2]) : box.upper()[2];
        any = true;
    }
    return any;
}

// The slot's value in the pool, read through its text: the camera's value classes are its own
// library's.
template <class T> bool valueIn(const SlotPtr& slot, const ValuePoolPtr& pool, T& value)
{
    const ValueBasePtr v = slot ? slot->getValueBase(pool) : ValueBasePtr();
    return v && VValueTrait<T>::setValueFromText(value, v->Text());
}

bool hasOwnValue(const SlotPtr& slot, const ValuePoolPtr& pool)
{
    const ParameterPtr& parameter = slot->getParameter();
    return parameter && parameter->isPerPool() && parameter->getLocalValue(pool, std::string(), false);
}

} // namespace

bool QuonTarn::setCamera(const bbox2d& box) const
{
    const VObjectPtr camera = VObject::find("Camera");
    if (!camera)
        return false;
    const SlotPtr observer = camera->getSlot("observer"), lookat = camera->getSlot("lookat"),
                  headpoint = camera->getSlot("headpoint"), zoom = camera->getSlot("zoom");
    if (!observer || !lookat || !headpoint)
        return false;
    // The camera as every viewer reads it: its global place and the places viewers keep of their own.
    std::vector<ValuePoolPtr> places = {ValuePoolPtr()};
    for (const auto& viewer : VNetwork::viewerPools())
        if (hasOwnValue(observer, viewer.second) || hasOwnValue(lookat, viewer.second) ||
            hasOwnValue(headpoint, viewer.second))
            places.push_back(viewer.second);
    const SlotPtr detail = camera->getSlot("DetailVolume"), viewDetail = camera->getSlot("ViewDetail");
    bool moved = true;
    for (const ValuePoolPtr& pool : places) {
        double fieldOfView = 45, ground = 0;
        valueIn(zoom, pool, fieldOfView);
        // Over the top of the data shown there, else at the height the camera looks at now.
        point at;
        if (!dataTop(pool, ground) && valueIn(lookat, pool, at))
            ground = at[2];
        const VCamera view = topView(box, fieldOfView, ground);
        const point head(view.position[0] + view.up[0], view.position[1] + view.up[1], view.position[2] + view.up[2]);
        moved = VNetwork::setSlotValue(observer, VValueTrait<point>::Text(view.position), pool) &&
                VNetwork::setSlotValue(lookat, VValueTrait<point>::Text(view.lookAt), pool) &&
                VNetwork::setSlotValue(headpoint, VValueTrait<point>::Text(head), pool) && moved;
        if (detail && viewDetail)
            VNetwork::setSlotValue(
                detail,
                VValueTrait<point>::Text(point(std::min(box[0], box[2]), std::min(box[1], box[3]), ground)) +
                    VValueTrait<point>::Text(point(std::max(box[0], box[2]), std::max(box[1], box[3]), ground)),
                pool);
    }
    // The viewers fit the box to the shape of their views at their next frames, also after a view of
    // all data asked for before: globally, and where a viewer fired the action in its own pool (its
    // shortcut does), there too.
    if (detail && viewDetail) {
        VNetwork::setSlotValue(viewDetail, "1");
        for (const auto& viewer : VNetwork::viewerPools())
            if (hasOwnValue(viewDetail, viewer.second))
                VNetwork::setSlotValue(viewDetail, "1", viewer.second);
    }
    return moved;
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
    const std::string path = target.substr(0, question);
    Answer answer;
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
    if (pending_->wake < 0) {
        answer.status = 503;
        answer.body = "not taking requests\n";
        return answer;
    }
    answer.body = "project request taken: " + request.name + "\n";
    {
        const std::lock_guard<std::mutex> hold(pending_->lock);
        pending_->requests.push_back(std::move(request));
    }
    // The counter cannot overflow at one a request.
    const uint64_t one = 1;
    const ssize_t written = ::write(pending_->wake, &one, sizeof one);
    static_cast<void>(written);
    return answer;
}

void QuonTarn::runPending()
{
    // A dialog of `initialize` runs an event loop of its own: requests arriving meanwhile wait for
    // the outer run instead of starting inside the one in progress.
    if (pending_->running)
        return;
    pending_->running = true;
    for (;;) {
        ProjectRequest request;
        {
            const std::lock_guard<std::mutex> hold(pending_->lock);
            if (pending_->requests.empty())
                break;
            if (!isInNetwork() || !isRequestProcessingEnabled()) {
                pending_->requests.clear();
                break;
            }
            request = std::move(pending_->requests.front());
            pending_->requests.pop_front();
        }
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
    return live && live->Text() == "true" && HTTPServer::must_update(request, precision);
}

bool QuonTarn::update(VRequest& request, double)
{
    const ValueBasePtr view = viewer ? viewer->getValueBase(request.getValuePool()) : ValueBasePtr();
    sender_.publish(view ? view->Text() : std::string());
    return true;
}

} // namespace Wizt
