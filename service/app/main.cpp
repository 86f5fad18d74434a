// The service's program entry: the whole start-up, loop and end over the linked libKarvo.so.
#include "service/app/startup.h"
#include "service/karvo/karvo_api.h"

int main(int argc, char** argv)
{
    return zelmor::ServiceMain(argc, argv, zelmor::KarvoLinked());
}
