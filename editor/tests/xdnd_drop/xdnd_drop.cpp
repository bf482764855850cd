// Drops one file onto an X11 window through the XDND protocol, as a file manager does: it offers the
// file's URI, waits for the window to accept the position, drops, hands the URI over the selection and
// waits for the window to finish.
// Usage: zerel_xdnd_drop <window id> <x> <y> <absolute path>
#include <X11/Xlib.h>
#include <sys/select.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// False makes the server create the atom if it does not exist yet.
Atom atom(Display* d, const char* name) { return XInternAtom(d, name, False); }

void send(Display* d, Window target, Atom type, long l0, long l1, long l2, long l3, long l4) {
    XEvent e;
    memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.display = d;
    e.xclient.window = target;
    e.xclient.message_type = type;
    // Format 32 data is passed to Xlib as longs, even where a long has 64 bits.
    e.xclient.format = 32;
    e.xclient.data.l[0] = l0;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    // With an empty event mask the server delivers the event to the client that created the target
    // window.
    XSendEvent(d, target, False, NoEventMask, &e);
    XFlush(d);
}

// The next event within `seconds`; 0 when none came.
int next_event(Display* d, XEvent* e, int seconds) {
    time_t end = time(nullptr) + seconds;
    while (time(nullptr) < end) {
        // Checked before select(), because events Xlib has already read into its queue no longer
        // make the socket readable.
        if (XPending(d)) {
            XNextEvent(d, e);
            return 1;
        }
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(ConnectionNumber(d), &fds);
        // Waiting in slices of 100 ms lets the loop look at the time limit again while nothing
        // arrives.
        struct timeval wait = {0, 100000};
        select(ConnectionNumber(d) + 1, &fds, nullptr, nullptr, &wait);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: xdnd_drop <window> <x> <y> <path>\n");
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        fprintf(stderr, "no display\n");
        return 1;
    }
    // Base 0 accepts both decimal and 0x-prefixed window ids.
    Window target = static_cast<Window>(std::strtoul(argv[1], nullptr, 0));
    int x = atoi(argv[2]), y = atoi(argv[3]);
    const std::string uri = std::string("file://") + argv[4] + "\r\n";
    // Never mapped; it serves to own the selection and receive the target's replies.
    Window source = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    Atom selection = atom(d, "XdndSelection"), uri_list = atom(d, "text/uri-list");
    Atom copy = atom(d, "XdndActionCopy");
    // Owned before the drag is announced, since the target may ask for the data from then on.
    XSetSelectionOwner(d, selection, source, CurrentTime);
    int root_x = 0, root_y = 0;
    Window child;
    // XdndPosition carries root coordinates, while the arguments are relative to the window.
    XTranslateCoordinates(d, target, DefaultRootWindow(d), x, y, &root_x, &root_y, &child);
    // The top byte of the second value is the protocol version, 5. Its lowest bit is clear, so the
    // offered types are listed in the message itself.
    send(d, target, atom(d, "XdndEnter"), static_cast<long>(source), 5L << 24, static_cast<long>(uri_list),
         None, None);
    // x goes in the upper 16 bits and y in the lower: 100, 50 is sent as 6553650.
    send(d, target, atom(d, "XdndPosition"), static_cast<long>(source), 0,
         (static_cast<long>(root_x) << 16) | root_y, CurrentTime, static_cast<long>(copy));
    int dropped = 0;
    XEvent e;
    // The 20 seconds start again after each event.
    while (next_event(d, &e, 20)) {
        // Later status messages are ignored once dropped, so XdndDrop is sent only once.
        if (e.type == ClientMessage && e.xclient.message_type == atom(d, "XdndStatus") && !dropped) {
            // Bit 0 says whether the target accepts the drop.
            if (!(e.xclient.data.l[1] & 1)) {
                fprintf(stderr, "the window refuses the drop\n");
                return 1;
            }
            send(d, target, atom(d, "XdndDrop"), static_cast<long>(source), 0, CurrentTime, 0, 0);
            dropped = 1;
        } else if (e.type == SelectionRequest) {
            XSelectionRequestEvent* request = &e.xselectionrequest;
            // The property must be written before SelectionNotify goes out, because the requestor
            // reads it on that event.
            XChangeProperty(d, request->requestor, request->property, uri_list, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(uri.data()), static_cast<int>(uri.size()));
            XEvent reply;
            memset(&reply, 0, sizeof reply);
            reply.xselection.type = SelectionNotify;
            reply.xselection.requestor = request->requestor;
            reply.xselection.selection = request->selection;
            reply.xselection.target = request->target;
            reply.xselection.property = request->property;
            reply.xselection.time = request->time;
            XSendEvent(d, request->requestor, False, NoEventMask, &reply);
            XFlush(d);
        } else if (e.type == ClientMessage && e.xclient.message_type == atom(d, "XdndFinished")) {
            XCloseDisplay(d);
            return 0;
        }
    }
    // The flag tells which reply was still awaited at the timeout.
    fprintf(stderr, dropped ? "no XdndFinished\n" : "no XdndStatus\n");
    return 1;
}
