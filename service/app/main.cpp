// The service's program entry. It becomes
//     return zelmor::ServiceMain(argc, argv, zelmor::KarvoLinked());
// (service/app/startup.h, service/karvo/karvo_api.h) once libKarvo.so defines its
// exports: until then the program cannot be linked to them. The start-up tests run the
// same ServiceMain on the library's stand-in (tests/service/app/zelmor_stand_in_main.cpp).
int main() { return 0; }
